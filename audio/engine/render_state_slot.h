// The render state's resting place: one mutex around one optional RenderState. A driver (the
// output stream's callback or the headless clock) takes the state out and gives it back.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "audio/render_state.h"

namespace qv {

// The render entry a driver calls; tests may put their own in its place.
using RenderFunction = void (*)(RenderState& state, float* out, size_t n_samples);

class RenderStateSlot {
 public:
  RenderStateSlot() = default;
  explicit RenderStateSlot(RenderState state) : state_(std::move(state)) {}

  // Moves the state out, leaving the slot empty; none when a driver holds it.
  std::optional<RenderState> take() {
    std::lock_guard lock(mutex_);  // leaf lock: nothing is taken while it is held
    std::optional<RenderState> out;
    out.swap(state_);
    return out;
  }

  // Puts the state back (whatever the slot held is dropped: nothing, in correct use).
  void give_back(RenderState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }

  bool holds_state() const {
    std::lock_guard lock(mutex_);
    return state_.has_value();
  }

  // Runs `f` on the state while it rests here; answers false when a driver holds it.
  template <class F>
  bool with_resting_state(F&& f) {
    std::lock_guard lock(mutex_);
    if (!state_) return false;
    std::forward<F>(f)(*state_);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RenderState> state_;
};

}  // namespace qv
