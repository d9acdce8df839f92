// RenderState: everything the real-time render works on, owned by exactly one driver at a time
// (the output stream's callback or the headless clock) and moved, never shared.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "audio/command_ring.h"
#include "audio/dsp_governor.h"
#include "audio/fx/fx_unit.h"
#include "audio/master_limiter.h"
#include "audio/deck/deck_state.h"
#include "audio/param_block.h"
#include "audio/retire.h"
#include "audio/sampler/pad_slot.h"
#include "audio/telemetry_buffer.h"

namespace qv {

// Owns the running recording's writer; letting go of it finishes the file.
class RecorderSlot {
 public:
  RecorderSlot() = default;
  RecorderSlot(RecorderSlot&& other) noexcept : writer_(std::exchange(other.writer_, nullptr)) {}
  RecorderSlot& operator=(RecorderSlot&& other) noexcept {
    if (this != &other) install(std::exchange(other.writer_, nullptr));
    return *this;
  }
  ~RecorderSlot() { finish(); }

  RecordingWriter* get() const { return writer_; }
  explicit operator bool() const { return writer_ != nullptr; }
  // Finishes the current writer, if any, and takes `writer` on.
  void install(RecordingWriter* writer) {
    finish();
    writer_ = writer;
  }
  void finish() {
    if (writer_) std::exchange(writer_, nullptr)->finish();
  }

 private:
  RecordingWriter* writer_ = nullptr;
};

// Frames the render processes at a time; a device buffer of any size is rendered in blocks.
inline constexpr size_t kRenderBlockFrames = 256;

// Per-block working buffers, allocated with the render state.
struct RenderScratch {
  std::array<float, kRenderBlockFrames> post_l, post_r;  // a deck's post-fader pair (P)
  std::array<float, kRenderBlockFrames> pre_l, pre_r;    // a deck's pre-fader pair (Q)
  std::array<float, kRenderBlockFrames> master_l, master_r;
  std::array<float, kRenderBlockFrames> live_l, live_r;  // what the headphones hear in sandbox mode
  std::array<float, kRenderBlockFrames> cue_l, cue_r;
  std::array<float, 2 * kRenderBlockFrames> record;      // interleaved master for the recording tap
};

// Monotonic microseconds; the governor's load measurement reads it. Tests inject their own.
using RenderClock = int64_t (*)();
int64_t steady_clock_us();

struct RenderState {
  std::shared_ptr<ParamBlock> params;
  RezoreCommandRing::Consumer commands;
  RetireSide retire;
  TelemetryBuffer::Writer telemetry;

  std::array<DeckState, kDeckCount> decks;
  std::array<FxUnit, kFxUnitCount> fx;
  MasterLimiter limiter;
  std::array<PadSlot, kPadCount> pads;
  RecorderSlot recorder;
  bool sandbox_active = false;
  std::array<float, kDeckCount> sandbox_gains{};

  uint32_t sample_rate = 48000;
  uint32_t channels = 2;

  // Telemetry and governor.
  uint32_t frames_since_publish = 0;
  uint64_t sequence = 0;
  float master_peak_l = 0.0f;
  float master_peak_r = 0.0f;
  DspGovernor governor;
  RenderClock clock = steady_clock_us;

  std::unique_ptr<RenderScratch> scratch = std::make_unique<RenderScratch>();

  // Shared one-byte flags of the engine handle: the render writes the governor and reads the
  // fallback flag at each telemetry publish. Absent in tests that build a bare render state.
  std::shared_ptr<std::atomic<uint8_t>> dsp_governor;
  std::shared_ptr<std::atomic<uint8_t>> audio_fallback;
};

// Builds the render state for an output of `sample_rate` and `channels` (fewer than 3 counts
// as 2): starts the retire thread, builds decks, FX units, pad slots and the limiter.
RenderState rezore_new(uint32_t sample_rate, uint32_t channels, std::shared_ptr<ParamBlock> params,
                       RezoreCommandRing::Consumer commands, TelemetryBuffer::Writer telemetry);

// Re-initialises the rate-dependent parts for a new device, between render calls only (it
// allocates). Decks keep their track, position and loops; FX units and the limiter start empty.
void rezore_set_sample_rate(RenderState& state, uint32_t sample_rate, uint32_t channels);

// Renders `n_samples` interleaved samples (n_samples / channels whole frames) into `out` after
// applying the pending commands; with n_samples 0 it only applies the commands. Audio thread only.
void rezore_render(RenderState& state, float* out, size_t n_samples);

// Takes every pending command from the ring and applies it, in push order, before any audio
// of this render call. A kind above 20 is taken and ends the drain; the rest wait for the next call.
void rezore_drain_commands(RenderState& state);

// Applies one command to the render state; takes ownership of what it carries.
void rezore_apply_command(RenderState& state, RezoreCommand& command);

}  // namespace qv
