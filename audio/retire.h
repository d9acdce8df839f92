// The retire ring (256 records) and the thread "quorvane-audio-gc" that drops what the render
// lets go of, so that freeing megabytes of samples never happens on the audio thread.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "audio/shared_data.h"
#include "audio/spsc_ring.h"

namespace qv {

enum class GcKind : uint8_t { DecodedAudio = 0, StemSet = 1, BeatGrid = 2 };

struct GcItem {
  GcKind kind = GcKind::DecodedAudio;
  const RefCounted* object = nullptr;  // carries one reference
};

using RetireRing = SpscRing<GcItem, 256>;

// How long the retire thread sleeps when it finds the ring empty.
inline constexpr int kRetirePollMs = 40;

// Render side: hands one reference to the retire thread; with the ring full the render drops
// it itself at once (never blocks). A null reference is ignored.
template <class T>
void retire_ref(RetireRing::Producer& ring, GcKind kind, Ref<T> ref) {
  if (!ref) return;
  const T* raw = ref.detach();
  if (!ring || !ring.push(GcItem{kind, raw})) raw->release();
}

// Starts a thread; answers false when it could not be started. Tests inject a failing one.
using ThreadStarter = std::function<bool(std::thread&, std::function<void()>)>;
ThreadStarter default_retire_thread_starter();

// The render state's end of the retire ring together with its thread. Dropping it drops the
// producer first, so the thread sees its peer gone, releases the rest and ends; then joins.
class RetireSide {
 public:
  RetireSide() = default;
  // Makes the ring and starts the thread. A thread that cannot start is reported once on
  // stderr; the ring then fills up and the render releases every further item itself.
  static RetireSide start(const ThreadStarter& starter = default_retire_thread_starter());

  RetireSide(RetireSide&&) noexcept = default;
  RetireSide& operator=(RetireSide&& other) noexcept;
  ~RetireSide();

  RetireRing::Producer& ring() { return producer_; }
  bool thread_running() const { return thread_.joinable(); }

 private:
  RetireRing::Producer producer_;
  std::thread thread_;
  RetireRing::Consumer orphan_;  // only when the thread could not start
  void stop();
};

}  // namespace qv
