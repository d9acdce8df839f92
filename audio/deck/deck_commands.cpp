// Deck commands on the render state (audio thread, between buffers).
#include "audio/deck/deck_commands.h"

#include <cmath>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_jumps.h"
#include "audio/deck/deck_loops.h"
#include "audio/deck/deck_params.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_transport.h"
#include "audio/master_deck.h"
#include "common/float_util.h"

namespace qv {
namespace {

// A beat count or factor that is not finite makes its command do nothing: it would otherwise
// reach a position or a loop bound.
bool finite_payload(uint64_t payload, double& value) {
  value = payload_to_f64(payload);
  return std::isfinite(value);
}

// Shared by HotCueJump and Seek: quantize when asked and enabled; a quantized jump on a playing
// deck waits for the beat, anything else happens at once.
void jump_command(DeckState& deck, ParamBlock& params, const RezoreCommand& c, bool play_after_wait,
                  bool play_after_jump) {
  const size_t d = deck.deck_index;
  uint64_t frame = c.payload_a;
  const bool quantized = c.a() && deck_on(params, d, DeckParam::QuantizeEnabled);
  if (quantized) frame = deck_quantize_frame(deck, frame, deck_value(params, d, DeckParam::QuantizeSnapBeats));
  if (quantized && deck_on(params, d, DeckParam::Play)) {
    deck.pending_jump = true;
    deck.pending_target = frame;
    deck.pending_play = play_after_wait;
    return;
  }
  deck_jump_to(deck, static_cast<double>(frame));
  if (play_after_jump) deck_set_switch(params, d, DeckParam::Play, true);
}

void loop_roll(DeckState& deck, ParamBlock& params, const RezoreCommand& c) {
  const size_t d = deck.deck_index;
  if (c.a()) {
    double beats = 0.0;
    if (!finite_payload(c.payload_a, beats)) return;
    if (!deck.roll_active) {
      deck.slip_position = deck.position;
      deck.roll_active = true;
      deck_set_switch(params, d, DeckParam::SlipMode, true);
    }
    deck_set_auto_loop(deck, beats);
  } else if (deck.roll_active) {
    deck.loop_active = false;
    deck.roll_active = false;
    deck.position = deck.slip_position;
    deck_set_switch(params, d, DeckParam::SlipMode, false);
  }
}

void sync_to_master(RenderState& s, DeckState& deck) {
  if (!deck.track) return;
  const size_t master = choose_master_deck(*s.params, s.decks);
  if (master == deck.deck_index) return;
  const MasterClock clock = master_clock(*s.params, s.decks[master]);
  deck_sync_to_master(deck, *s.params, clock.tempo_bpm, clock.phase);
  // Without a beat, or with tempos that cannot meet, the beats would slide apart again at once.
  if (deck.sync_state != SyncState::Locked) return;
  deck.phase_nudge = 0.0;  // the snap takes over from the gradual pull
  // Either deck may still be ramping (just started, or slowing to the master's tempo): their
  // phases meet where each will be once at speed.
  const DeckState& m = s.decks[master];
  const double master_phase = beat_phase_of(deck_beat_position_at(m, m.position + deck_ramp_lead(m, *s.params)));
  deck_phase_align(deck, clock.tempo_bpm, master_phase, deck_ramp_lead(deck, *s.params));
}

}  // namespace

void apply_deck_command(RenderState& s, const RezoreCommand& c) {
  if (c.target >= kDeckCount) return;
  DeckState& deck = s.decks[c.target];
  ParamBlock& params = *s.params;
  const size_t d = deck.deck_index;
  double value = 0.0;
  switch (c.command_kind()) {
    case RezoreCommandKind::HotCueJump:
      jump_command(deck, params, c, c.b(), c.b());
      break;
    case RezoreCommandKind::SetCuePoint:
      deck.cue_point = (c.payload_a & 1) != 0 ? c.payload_b : saturating_cast<uint64_t>(deck.position);
      break;
    case RezoreCommandKind::CueReturn: {
      const double cue = static_cast<double>(deck.cue_point);
      deck.position = cue;
      deck.slip_position = cue;
      deck_set_switch(params, d, DeckParam::Play, c.a());
      deck_set_switch(params, d, DeckParam::CueActive, c.a());
      break;
    }
    case RezoreCommandKind::Seek:
      jump_command(deck, params, c, true, false);
      break;
    case RezoreCommandKind::BeatJump:
      if (finite_payload(c.payload_a, value)) deck_beat_jump(deck, value);
      break;
    case RezoreCommandKind::SetLoop:
      deck.loop_in = c.payload_a;
      deck.loop_out = c.payload_b;
      deck.loop_active = c.a() && deck.loop_out > deck.loop_in;
      deck.emergency_loop = false;
      break;
    case RezoreCommandKind::AutoLoop:
      if (deck.loop_active) {
        deck.loop_active = false;
        deck.emergency_loop = false;
      } else if (finite_payload(c.payload_a, value)) {
        deck_set_auto_loop(deck, value);
      }
      break;
    case RezoreCommandKind::LoopRoll:
      loop_roll(deck, params, c);
      break;
    case RezoreCommandKind::LoopScale:
      if (finite_payload(c.payload_a, value)) deck_scale_loop(deck, value);
      break;
    case RezoreCommandKind::ExitLoop:
      deck.loop_active = false;
      deck.emergency_loop = false;
      break;
    case RezoreCommandKind::EmergencyLoop:
      deck_emergency_loop(deck);
      break;
    case RezoreCommandKind::SyncToMaster:
      sync_to_master(s, deck);
      break;
    default:
      break;
  }
}

}  // namespace qv
