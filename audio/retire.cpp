/*
 * Releases shared objects away from the audio thread: a background loop polls the ring's consumer
 * end and drops one reference per record. RetireSide owns the producer end and ends the loop by
 * letting go of it. If no thread starts, it keeps the consumer and empties the ring on teardown.
 */
#include "audio/retire.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "common/thread_name.h"

namespace qv {
namespace {

void release_all(RetireRing::Consumer& ring) {
  GcItem item;
  while (ring.pop(item)) item.object->release();
}

void audio_gc_thread(RetireRing::Consumer ring) {
  for (;;) {
    release_all(ring);
    if (ring.peer_gone()) {
      // The render may have pushed after our last pop and before it let go.
      release_all(ring);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetirePollMs));
  }
}

}  // namespace

ThreadStarter default_retire_thread_starter() {
  return [](std::thread& out, std::function<void()> body) {
    return start_named_thread(out, "quorvane-audio-gc", std::move(body));
  };
}

RetireSide RetireSide::start(const ThreadStarter& starter) {
  auto [producer, consumer] = RetireRing::make();
  RetireSide side;
  side.producer_ = std::move(producer);
  // The thread body captures this holder and not the side object, so a RetireSide can move while
  // its thread runs, and a failed start still has the consumer at hand.
  auto holder = std::make_shared<RetireRing::Consumer>(std::move(consumer));
  if (!starter(side.thread_, [holder] { audio_gc_thread(std::move(*holder)); })) {
    std::fprintf(stderr, "[Quorvane Audio] Could not start the retire thread; releasing on the audio thread.\n");
    // Kept so that what the ring holds is still released when the render state goes.
    side.orphan_ = std::move(*holder);
  }
  return side;
}

RetireSide& RetireSide::operator=(RetireSide&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread terminates the program, so the old thread is ended
    // first.
    stop();
    producer_ = std::move(other.producer_);
    thread_ = std::move(other.thread_);
    orphan_ = std::move(other.orphan_);
  }
  return *this;
}

RetireSide::~RetireSide() { stop(); }

void RetireSide::stop() {
  // Must precede the join: the loop returns only once its peer is gone, so joining first would
  // wait forever.
  producer_ = {};
  if (thread_.joinable()) thread_.join();
  if (orphan_) {
    release_all(orphan_);
    orphan_ = {};
  }
}

}  // namespace qv
