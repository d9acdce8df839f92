// Applying commands to the render state, on the audio thread between buffers. Nothing here
// allocates; displaced shared data goes to the retire thread.
#include "audio/render_state.h"

#include <algorithm>
#include <utility>

#include "audio/deck/deck.h"
#include "audio/deck/deck_commands.h"
#include "audio/mixer.h"
#include "common/float_util.h"

namespace qv {
namespace {

void retire_track(RenderState& s, DeckState& deck) {
  retire_ref(s.retire.ring(), GcKind::DecodedAudio, std::move(deck.track));
  retire_ref(s.retire.ring(), GcKind::StemSet, std::move(deck.stems));
  retire_ref(s.retire.ring(), GcKind::BeatGrid, std::move(deck.grid));
}

void apply_load_track(RenderState& s, RezoreCommand& c) {
  Ref<DecodedAudio> audio = payload_take_ref<DecodedAudio>(c.payload_a);
  Ref<BeatGrid> grid = payload_take_ref<BeatGrid>(c.payload_b);
  if (c.deck() >= kDeckCount) return;  // both references drop here
  DeckState& deck = s.decks[c.deck()];
  retire_track(s, deck);
  deck_load_track(deck, std::move(audio), std::move(grid), c.value);
  deck.load_generation = c.load_generation();
}

void apply_attach_stems(RenderState& s, RezoreCommand& c) {
  Ref<StemSet> stems = payload_take_ref<StemSet>(c.payload_a);
  if (c.target >= kDeckCount) return;
  DeckState& deck = s.decks[c.target];
  if (static_cast<uint32_t>(c.payload_b) != deck.load_generation) {
    // Made for a track this deck no longer holds: never played, released off this thread.
    retire_ref(s.retire.ring(), GcKind::StemSet, std::move(stems));
    return;
  }
  retire_ref(s.retire.ring(), GcKind::StemSet, std::move(deck.stems));
  deck.stems = std::move(stems);
}

void apply_track_analysis(RenderState& s, RezoreCommand& c) {
  Ref<BeatGrid> grid = payload_take_ref<BeatGrid>(c.payload_b);
  if (c.deck() >= kDeckCount) return;  // the grid drops here
  DeckState& deck = s.decks[c.deck()];
  if (!deck.track || c.load_generation() != deck.load_generation) {
    // Made for a track this deck no longer holds: released off this thread.
    retire_ref(s.retire.ring(), GcKind::BeatGrid, std::move(grid));
    return;
  }
  retire_ref(s.retire.ring(), GcKind::BeatGrid, std::move(deck.grid));
  deck_take_analysis(deck, std::move(grid), c.value);
}

void apply_detach_stems(RenderState& s, const RezoreCommand& c) {
  if (c.target >= kDeckCount) return;
  retire_ref(s.retire.ring(), GcKind::StemSet, std::move(s.decks[c.target].stems));
}

void apply_load_sampler_pad(RenderState& s, RezoreCommand& c) {
  Ref<PadSample> sample = payload_take_ref<PadSample>(c.payload_a);
  if (c.target >= kPadCount) return;  // the carried sound drops here
  // A pad sound is small: the previous one is released here, not retired.
  pad_slot_load(s.pads[c.target], std::move(sample));
}

void apply_trigger_sampler_pad(RenderState& s, const RezoreCommand& c) {
  if (c.target >= kPadCount) return;
  pad_slot_trigger(s.pads[c.target], c.value, c.a());
}

void apply_stop_sampler_pad(RenderState& s, const RezoreCommand& c) {
  if (c.target >= kPadCount) return;
  pad_slot_stop(s.pads[c.target]);
}

void apply_start_recording(RenderState& s, RezoreCommand& c) {
  auto* writer = reinterpret_cast<RecordingWriter*>(static_cast<uintptr_t>(c.target));
  c.target = 0;
  s.recorder.install(writer);
  if (writer) writer->begin(s.sample_rate);
  s.params->set_global(GlobalParam::RecordingActive, writer ? 1.0f : 0.0f);
}

void apply_stop_recording(RenderState& s) {
  s.recorder.finish();
  s.params->set_global(GlobalParam::RecordingActive, 0.0f);
}

// Engaging freezes each deck's current gain (crossfader side gain × fader squared); the
// audience then keeps hearing that balance while the DJ previews changes in the headphones.
void apply_sandbox_mode(RenderState& s, const RezoreCommand& c) {
  const ParamBlock& p = *s.params;
  if (c.a()) {
    if (!s.sandbox_active) {
      const CrossfaderGains xf = crossfader_gains(global_param_for_render(p, GlobalParam::CrossfaderPos),
                                                  global_param_for_render(p, GlobalParam::CrossfaderCurve));
      for (size_t d = 0; d < kDeckCount; ++d) {
        const float fader = deck_param_for_render(p, d, DeckParam::ChannelFader);
        s.sandbox_gains[d] = xf.of(crossfader_side(deck_param_for_render(p, d, DeckParam::CrossfaderAssign))) *
                             fader * fader;
      }
      s.sandbox_active = true;
    }
    s.params->set_global(GlobalParam::SandboxModeEnabled, 1.0f);
  } else {
    s.sandbox_active = false;
    s.params->set_global(GlobalParam::SandboxModeEnabled, 0.0f);
  }
}

}  // namespace

void rezore_apply_command(RenderState& s, RezoreCommand& c) {
  switch (c.command_kind()) {
    case RezoreCommandKind::LoadTrack: apply_load_track(s, c); break;
    case RezoreCommandKind::AttachStems: apply_attach_stems(s, c); break;
    case RezoreCommandKind::DetachStems: apply_detach_stems(s, c); break;
    case RezoreCommandKind::HotCueJump:  // kinds 3 to 14 act on one deck's transport
    case RezoreCommandKind::SetCuePoint:
    case RezoreCommandKind::CueReturn:
    case RezoreCommandKind::Seek:
    case RezoreCommandKind::BeatJump:
    case RezoreCommandKind::SetLoop:
    case RezoreCommandKind::AutoLoop:
    case RezoreCommandKind::LoopRoll:
    case RezoreCommandKind::LoopScale:
    case RezoreCommandKind::ExitLoop:
    case RezoreCommandKind::EmergencyLoop:
    case RezoreCommandKind::SyncToMaster: apply_deck_command(s, c); break;
    case RezoreCommandKind::SandboxMode: apply_sandbox_mode(s, c); break;
    case RezoreCommandKind::LoadSamplerPad: apply_load_sampler_pad(s, c); break;
    case RezoreCommandKind::TriggerSamplerPad: apply_trigger_sampler_pad(s, c); break;
    case RezoreCommandKind::StopSamplerPad: apply_stop_sampler_pad(s, c); break;
    case RezoreCommandKind::StartRecording: apply_start_recording(s, c); break;
    case RezoreCommandKind::StopRecording: apply_stop_recording(s); break;
    case RezoreCommandKind::TrackAnalysis: apply_track_analysis(s, c); break;
  }
}

void rezore_drain_commands(RenderState& s) {
  RezoreCommand c;
  while (s.commands.pop(c)) {
    if (c.kind > kLastRezoreCommandKind) return;
    rezore_apply_command(s, c);
  }
}

}  // namespace qv
