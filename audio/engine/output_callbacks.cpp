// The stream callbacks. fill() runs on the stream's thread: after its first call takes the
// state it never locks, allocates or logs.
#include "audio/engine/output_callbacks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/realtime_thread.h"
#include "common/float_util.h"

namespace qv {
namespace {

// Fills device buffers of float or 16-bit samples from the render. On its first call the callback
// prepares its thread; on each call it stamps the heartbeat and, while it has no render state,
// tries to take it from the slot. With the state it renders straight into the buffer if sample
// type and channel count agree, else through a scratch buffer that is converted chunk by chunk.
// Destroying the callback returns the state, which lets the next driver take it.
template <class Sample>
Sample to_device(float sample) {
  if constexpr (std::is_same_v<Sample, float>) {
    return sample;
  } else {
    return to_i16_sample(sample);
  }
}

// While state_ is set, this object is the state's sole owner and the slot is empty, so the render
// needs no lock.
template <class Sample>
class OutputCallback final : public DataCallback<Sample> {
 public:
  OutputCallback(std::shared_ptr<RenderStateSlot> slot, RenderFunction render, uint16_t device_channels,
                 std::shared_ptr<StreamHeartbeat> heartbeat, std::shared_ptr<RealtimeHandoff> realtime);
  ~OutputCallback() override;
  void fill(std::span<Sample> out) override;

 private:
  void render_through_scratch(RenderState& state, std::span<Sample> out);

  std::shared_ptr<RenderStateSlot> slot_;
  RenderFunction render_;
  std::shared_ptr<StreamHeartbeat> heartbeat_;
  std::shared_ptr<RealtimeHandoff> realtime_;
  size_t device_channels_;
  // Separate from state_, because the thread is prepared once even if the state arrives only some
  // calls later.
  bool started_ = false;
  std::optional<RenderState> state_;
  // Interleaved in the render's channel count, not the device's; allocated once in the constructor
  // so that fill need not allocate.
  std::vector<float> scratch_;
};

}  // namespace

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 0.5 gives 16383 (16383.5 truncated) and 2.0 gives 32767. The lowest result is -32767, so the
// cast cannot overflow.
int16_t to_i16_sample(float sample) {
  return static_cast<int16_t>(clamp_nan(sample, -1.0f, 1.0f, 0.0f) * 32767.0f);
}

// The channel count is raised to at least 1 because fill and render_through_scratch divide by it.
template <class Sample>
OutputCallback<Sample>::OutputCallback(std::shared_ptr<RenderStateSlot> slot, RenderFunction render,
                                       uint16_t device_channels, std::shared_ptr<StreamHeartbeat> heartbeat,
                                       std::shared_ptr<RealtimeHandoff> realtime)
    : slot_(std::move(slot)),
      render_(render),
      heartbeat_(std::move(heartbeat)),
      realtime_(std::move(realtime)),
      device_channels_(std::max<size_t>(device_channels, 1)),
      scratch_(kOutputScratchSamples, 0.0f) {}

// A callback that never got the state must not touch the slot: another driver may hold the state
// or have put it back.
template <class Sample>
OutputCallback<Sample>::~OutputCallback() {
  if (state_) slot_->give_back(std::move(*state_));
}

template <class Sample>
void OutputCallback<Sample>::fill(std::span<Sample> out) {
  if (!started_) {
    started_ = true;
    // Has to run here and not in the constructor, since it changes the calling thread, and the
    // constructor runs on the opener's.
    prepare_realtime_thread(realtime_.get());
  }
  // relaxed: the watchdog only compares the time; nothing is published with it.
  heartbeat_->last_callback_ns.store(steady_now_ns(), std::memory_order_relaxed);
  // Locks the slot only until this stream holds the state.
  if (!state_) state_ = slot_->take();
  // Silence rather than an early return alone, so the device does not play whatever the buffer
  // held; the next call tries the slot again.
  if (!state_) {
    std::fill(out.begin(), out.end(), Sample{});
    return;
  }
  RenderState& state = *state_;
  if constexpr (std::is_same_v<Sample, float>) {
    if (device_channels_ == state.channels) {
      // The render gets whole frames only: of 1025 samples on 2 channels it fills 1024, and the
      // last one is zeroed.
      const size_t whole = out.size() - out.size() % device_channels_;
      render_(state, out.data(), whole);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(whole), out.end(), 0.0f);
      return;
    }
  }
  render_through_scratch(state, out);
}

template <class Sample>
void OutputCallback<Sample>::render_through_scratch(RenderState& state, std::span<Sample> out) {
  const size_t render_channels = state.channels;
  // With 2 render channels a chunk is 8192 / 2 = 4096 frames, so a buffer of 10000 frames takes
  // three passes: 4096, 4096 and 1808.
  const size_t chunk_frames = scratch_.size() / render_channels;
  const size_t total_frames = out.size() / device_channels_;
  size_t frame = 0;
  // The check on chunk_frames prevents an endless loop when the scratch cannot hold one frame; the
  // buffer is then filled with silence below.
  while (chunk_frames > 0 && frame < total_frames) {
    const size_t n = std::min(chunk_frames, total_frames - frame);
    render_(state, scratch_.data(), n * render_channels);
    for (size_t f = 0; f < n; ++f) {
      const float* src = scratch_.data() + f * render_channels;
      Sample* dst = out.data() + (frame + f) * device_channels_;
      if (device_channels_ == 1) {
        // A mono device gets the stereo mix, halved so that a centred signal keeps its level.
        dst[0] = to_device<Sample>(0.5f * (src[0] + src[1]));
      } else {
        for (size_t c = 0; c < device_channels_; ++c) {
          // A stereo render on a 6-channel device fills channels 0 and 1 and leaves the other four
          // silent; render channels beyond the device's count are dropped.
          dst[c] = c < render_channels ? to_device<Sample>(src[c]) : Sample{};
        }
      }
    }
    frame += n;
  }
  // Covers samples after the last whole frame, and the whole buffer if nothing was rendered.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(frame * device_channels_), out.end(), Sample{});
}

std::unique_ptr<DataCallback<float>> output_callback_f32(std::shared_ptr<RenderStateSlot> slot, RenderFunction render,
                                                         uint16_t device_channels,
                                                         std::shared_ptr<StreamHeartbeat> heartbeat,
                                                         std::shared_ptr<RealtimeHandoff> realtime) {
  return std::make_unique<OutputCallback<float>>(std::move(slot), render, device_channels, std::move(heartbeat),
                                                 std::move(realtime));
}

std::unique_ptr<DataCallback<int16_t>> output_callback_i16(std::shared_ptr<RenderStateSlot> slot,
                                                           RenderFunction render, uint16_t device_channels,
                                                           std::shared_ptr<StreamHeartbeat> heartbeat,
                                                           std::shared_ptr<RealtimeHandoff> realtime) {
  return std::make_unique<OutputCallback<int16_t>>(std::move(slot), render, device_channels, std::move(heartbeat),
                                                   std::move(realtime));
}

// The lambda shares ownership of the flag, so it stays valid for as long as the stream keeps the
// callback. The length is passed to the print because a string_view need not end in a null.
StreamErrorCallback audio_stream_error_callback(std::shared_ptr<std::atomic<uint8_t>> stream_error) {
  return [flag = std::move(stream_error)](std::string_view text) {
    std::fprintf(stderr, "[Quorvane Audio Stream Error] %.*s\n", static_cast<int>(text.size()), text.data());
    // release: pairs with the watchdog's exchange; nothing else is published with it.
    flag->store(1, std::memory_order_release);
  };
}

}  // namespace qv
