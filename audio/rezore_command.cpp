/*
 * Packs counted references and the recording writer into commands, and undoes that for a command
 * the render will not get. A builder moves its reference into a payload as a raw pointer with the
 * count still held, so the command becomes the owner. The record is trivially copyable and a copy
 * counts nothing, so just one copy may be applied or released.
 */
#include "audio/rezore_command.h"

namespace qv {

RezoreCommand make_load_track_command(uint32_t deck, uint32_t load_generation, float gain,
                                      Ref<DecodedAudio> audio, Ref<BeatGrid> grid) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::LoadTrack);
  c.value = gain;
  // Deck 2 with generation 5 packs to 0x0000000500000002.
  c.target = static_cast<uint64_t>(deck) | (static_cast<uint64_t>(load_generation) << 32);
  c.payload_a = payload_from_ref(std::move(audio));
  c.payload_b = payload_from_ref(std::move(grid));
  return c;
}

RezoreCommand make_attach_stems_command(uint32_t deck, uint32_t load_generation, Ref<StemSet> stems) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::AttachStems);
  // The render compares the whole target with the deck count for this kind, so the generation must
  // stay out of the high bits and travels in payload_b.
  c.target = deck;
  c.payload_a = payload_from_ref(std::move(stems));
  c.payload_b = load_generation;
  return c;
}

RezoreCommand make_track_analysis_command(uint32_t deck, uint32_t load_generation, float gain, Ref<BeatGrid> grid) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::TrackAnalysis);
  c.value = gain;
  c.target = static_cast<uint64_t>(deck) | (static_cast<uint64_t>(load_generation) << 32);
  c.payload_b = payload_from_ref(std::move(grid));
  return c;
}

RezoreCommand make_load_sampler_pad_command(uint32_t slot, Ref<PadSample> sample) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::LoadSamplerPad);
  c.target = slot;
  c.payload_a = payload_from_ref(std::move(sample));
  return c;
}

RezoreCommand make_start_recording_command(RecordingWriter* writer) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::StartRecording);
  c.target = reinterpret_cast<uintptr_t>(writer);
  return c;
}

void release_command_payload(RezoreCommand& command) {
  switch (command.command_kind()) {
    case RezoreCommandKind::LoadTrack:
      // The returned Ref is a temporary, so the reference drops at the end of the statement; the
      // payload is zeroed on the way, so a second call finds no pointer.
      payload_take_ref<DecodedAudio>(command.payload_a);
      payload_take_ref<BeatGrid>(command.payload_b);
      break;
    case RezoreCommandKind::AttachStems:
      payload_take_ref<StemSet>(command.payload_a);
      break;
    case RezoreCommandKind::TrackAnalysis:
      payload_take_ref<BeatGrid>(command.payload_b);
      break;
    case RezoreCommandKind::LoadSamplerPad:
      payload_take_ref<PadSample>(command.payload_a);
      break;
    case RezoreCommandKind::StartRecording:
      if (auto* writer = reinterpret_cast<RecordingWriter*>(static_cast<uintptr_t>(command.target))) {
        writer->finish();
      }
      // finish() disposes of the writer, so its address must not stay in the command.
      command.target = 0;
      break;
    default:
      break;
  }
}

}  // namespace qv
