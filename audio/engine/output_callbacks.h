// The stream callbacks: the data callback runs the render on the stream's own thread once it
// holds the render state; the error callback raises the engine's stream-error flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/engine/realtime_thread.h"
#include "audio/engine/render_state_slot.h"
#include "platform/audio_output/output_service.h"

namespace qv {

// When a stream last asked for data, so the watchdog can tell a stream that went quiet without
// reporting an error (a frozen sound server). Written by the data callback on the stream's
// thread, read by the watchdog; steady-clock nanoseconds, 0 until the first call.
struct StreamHeartbeat {
  std::atomic<int64_t> last_callback_ns{0};
  int64_t playing_since_ns = 0;  // set by the opener once play succeeded, before it is shared
};

// The steady clock in nanoseconds; never allocates or locks, so the callback may read it.
int64_t steady_now_ns();

// Size of the scratch buffer a stream renders into when it cannot render in place.
inline constexpr size_t kOutputScratchSamples = 8192;

// The data callbacks of float and 16-bit streams. Each takes the render state from the slot at
// its first call that finds it there (silence until then), keeps it without locking, and gives
// it back when the stream drops it. Float buffers with the render's own channel count are
// rendered in place; 16-bit buffers and devices with another channel count go through a scratch
// buffer of kOutputScratchSamples in chunks, so a buffer of any size is rendered whole. Every
// call stamps `heartbeat`; the first prepares the thread and leaves it in `realtime`, if given.
std::unique_ptr<DataCallback<float>> output_callback_f32(std::shared_ptr<RenderStateSlot> slot, RenderFunction render,
                                                         uint16_t device_channels,
                                                         std::shared_ptr<StreamHeartbeat> heartbeat,
                                                         std::shared_ptr<RealtimeHandoff> realtime = nullptr);
std::unique_ptr<DataCallback<int16_t>> output_callback_i16(std::shared_ptr<RenderStateSlot> slot,
                                                           RenderFunction render, uint16_t device_channels,
                                                           std::shared_ptr<StreamHeartbeat> heartbeat,
                                                           std::shared_ptr<RealtimeHandoff> realtime = nullptr);

// Prints "[Quorvane Audio Stream Error] {text}" and sets `stream_error`; the watchdog acts on it.
StreamErrorCallback audio_stream_error_callback(std::shared_ptr<std::atomic<uint8_t>> stream_error);

// A render sample on a 16-bit device: clamped to ±1, scaled by 32767, truncated; NaN is 0.
int16_t to_i16_sample(float sample);

}  // namespace qv
