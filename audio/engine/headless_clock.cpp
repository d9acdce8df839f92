// The headless clock "quorvane-headless-audio": drives the render without a device so that
// commands, telemetry and recording go on. It renders 10 ms of frames per pass and sleeps
// until the wall clock has caught up, so the render's time follows real time whatever the
// channel count and however long a render takes.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/engine/drivers.h"
#include "audio/engine/realtime_thread.h"
#include "common/thread_name.h"

namespace qv {
namespace {

// After a stall longer than this (a suspended machine, a debugger) the clock starts afresh
// instead of rendering the missed time in a burst.
constexpr std::chrono::milliseconds kMaxLag{100};

}  // namespace

uint32_t headless_pass_frames(uint32_t sample_rate) { return std::max<uint32_t>(sample_rate / 100, 1); }

void headless_audio_clock_thread(std::shared_ptr<RenderStateSlot> slot, EngineFlag stop, RenderFunction render,
                                 std::shared_ptr<RealtimeHandoff> realtime) {
  prepare_realtime_thread(realtime.get());
  std::optional<RenderState> state = slot->take();
  // Without the state (a driver still holds it) the clock renders nothing until it is stopped.
  uint32_t pass_frames = headless_pass_frames(48000);
  uint32_t sample_rate = 48000;
  std::vector<float> buffer;
  if (state) {
    sample_rate = std::max<uint32_t>(state->sample_rate, 1);
    pass_frames = headless_pass_frames(sample_rate);
    buffer.assign(static_cast<size_t>(pass_frames) * state->channels, 0.0f);
  }
  const auto pass = std::chrono::nanoseconds(static_cast<int64_t>(pass_frames) * 1'000'000'000 / sample_rate);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    if (state) render(*state, buffer.data(), buffer.size());
    next += pass;
    const auto now = std::chrono::steady_clock::now();
    if (now - next > kMaxLag) next = now;
    std::this_thread::sleep_until(next);
    // acquire: pairs with the release store of whoever stops the clock.
    if (stop->load(std::memory_order_acquire) != 0) break;
  }
  if (state) slot->give_back(std::move(*state));
}

void start_headless_clock(AudioRezore& engine) {
  if (engine.headless_thread.joinable()) engine.headless_thread.join();  // stopped by stop_drivers
  engine.headless_stop->store(0, std::memory_order_release);
  (void)start_named_thread(engine.headless_thread, "quorvane-headless-audio",
                           [slot = engine.render_slot, stop = engine.headless_stop, render = engine.render,
                            realtime = engine.realtime] { headless_audio_clock_thread(slot, stop, render, realtime); });
}

void stop_drivers(AudioRezore& engine) {
  // release: pairs with the clock's acquire load.
  engine.headless_stop->store(1, std::memory_order_release);
  if (engine.headless_thread.joinable()) engine.headless_thread.join();
  std::unique_ptr<OutputStream> dropped;
  {
    std::lock_guard lock(engine.stream_mutex);
    count_stream_underflows(engine);  // the stream's count goes with it
    dropped = std::move(engine.stream);
    engine.stream_underflows_counted = 0;
    engine.stream_heartbeat.reset();
  }
  // Dropping returns only after the stream's thread has ended and its callback has given the
  // render state back.
  dropped.reset();
}

}  // namespace qv
