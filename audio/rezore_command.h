// RezoreCommand: the fixed 32-byte record that carries every change to the render's own state
// through the command ring. Shared data rides as one counted reference in a payload; helpers
// below pack and unpack payloads so that no caller touches the raw bits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "audio/shared_data.h"

namespace qv {

enum class RezoreCommandKind : uint8_t {
  LoadTrack = 0,
  AttachStems = 1,
  DetachStems = 2,
  HotCueJump = 3,
  SetCuePoint = 4,
  CueReturn = 5,
  Seek = 6,
  BeatJump = 7,
  SetLoop = 8,
  AutoLoop = 9,
  LoopRoll = 10,
  LoopScale = 11,
  ExitLoop = 12,
  EmergencyLoop = 13,
  SyncToMaster = 14,
  SandboxMode = 15,
  LoadSamplerPad = 16,
  TriggerSamplerPad = 17,
  StopSamplerPad = 18,
  StartRecording = 19,
  StopRecording = 20,
  TrackAnalysis = 21,
};
inline constexpr uint8_t kLastRezoreCommandKind = 21;

// The mix recording's writer, handed to the render by StartRecording. The render calls it on
// the audio thread, so no call may block, allocate or touch the disk there.
class RecordingWriter {
 public:
  virtual ~RecordingWriter() = default;
  // The render's real sample rate, before the first frames.
  virtual void begin(uint32_t sample_rate) = 0;
  // Appends interleaved stereo master frames.
  virtual void append(const float* stereo, size_t frames) = 0;
  // Completes the file (final sizes into the header, flush, close) and disposes of the writer;
  // the caller must not touch it afterwards. Never blocks the caller.
  virtual void finish() = 0;
  // The writer gave up on its own (its disk stayed full): the render lets it go. Cheap, never
  // blocks.
  virtual bool ended() const { return false; }
};

struct RezoreCommand {
  uint8_t kind = 0;
  uint8_t flag_a = 0;  // bit 0: quantize / play / active / looping / on, by kind
  uint8_t flag_b = 0;  // bit 0: start playing after a hot-cue jump
  uint8_t reserved = 0;
  float value = 0.0f;   // LoadTrack gain, TriggerSamplerPad velocity
  uint64_t target = 0;  // deck 0..3, pad slot 0..15, or the RecordingWriter of StartRecording
  uint64_t payload_a = 0;
  uint64_t payload_b = 0;

  RezoreCommandKind command_kind() const { return static_cast<RezoreCommandKind>(kind); }
  bool a() const { return (flag_a & 1) != 0; }
  bool b() const { return (flag_b & 1) != 0; }

  // LoadTrack and TrackAnalysis carry their deck in the low 32 bits of `target` and the deck's
  // load generation in the high 32 bits; AttachStems carries the generation its stems were made
  // for in payload_b. The render uses them to keep stems and analyses on the track they belong
  // to.
  uint64_t deck() const { return target & 0xFFFFFFFFu; }
  uint32_t load_generation() const { return static_cast<uint32_t>(target >> 32); }
};
static_assert(sizeof(RezoreCommand) == 32);
static_assert(std::is_trivially_copyable_v<RezoreCommand>);

// Payload packing. A pointer payload carries exactly one reference (Ref::detach on the sender).
inline uint64_t payload_from_f64(double v) { return std::bit_cast<uint64_t>(v); }
inline double payload_to_f64(uint64_t bits) { return std::bit_cast<double>(bits); }
template <class T>
uint64_t payload_from_ref(Ref<T> ref) {
  return reinterpret_cast<uintptr_t>(ref.detach());
}
template <class T>
Ref<T> payload_take_ref(uint64_t& payload) {
  T* raw = reinterpret_cast<T*>(static_cast<uintptr_t>(payload));
  payload = 0;
  return Ref<T>::adopt(raw);
}

// Builders for the commands that carry shared data or a writer, so ownership is set up in one place.
RezoreCommand make_load_track_command(uint32_t deck, uint32_t load_generation, float gain,
                                      Ref<DecodedAudio> audio, Ref<BeatGrid> grid);
RezoreCommand make_attach_stems_command(uint32_t deck, uint32_t load_generation, Ref<StemSet> stems);
// The grid and gain of a track's analysis that landed after the track was loaded.
RezoreCommand make_track_analysis_command(uint32_t deck, uint32_t load_generation, float gain, Ref<BeatGrid> grid);
RezoreCommand make_load_sampler_pad_command(uint32_t slot, Ref<PadSample> sample);
RezoreCommand make_start_recording_command(RecordingWriter* writer);  // takes ownership

// Releases whatever a command carries: references are dropped, a recording writer is finished. Used by a sender whose push was refused; the command is left without payloads.
void release_command_payload(RezoreCommand& command);

}  // namespace qv
