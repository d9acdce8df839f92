// A slot that is filled at most once and never emptied: the start-up thread fills it, any
// thread reads it without a lock and finds it either empty or holding the component.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {

template <class T>
class SetOnceSlot {
 public:
  SetOnceSlot() = default;
  SetOnceSlot(const SetOnceSlot&) = delete;
  SetOnceSlot& operator=(const SetOnceSlot&) = delete;

  // Fills the slot; answers false and drops `component` when the slot was filled already.
  bool set(std::shared_ptr<T> component) {
    uint8_t expected = kEmpty;
    // acq_rel: only one filler wins; it alone writes value_ below.
    if (!state_.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) return false;
    value_ = std::move(component);
    // release: publishes value_ to every reader that sees kFilled.
    state_.store(kFilled, std::memory_order_release);
    return true;
  }

  // The component, or null while the slot is empty (also while a filler is still writing).
  std::shared_ptr<T> get() const {
    // acquire: pairs with the release in set(); value_ is never written again after it.
    if (state_.load(std::memory_order_acquire) != kFilled) return nullptr;
    return value_;
  }

  bool filled() const { return state_.load(std::memory_order_acquire) == kFilled; }

 private:
  static constexpr uint8_t kEmpty = 0;
  static constexpr uint8_t kFilling = 1;
  static constexpr uint8_t kFilled = 2;

  std::atomic<uint8_t> state_{kEmpty};
  std::shared_ptr<T> value_;
};

}  // namespace qv
