// Tempo sync and phase alignment (audio thread; no allocation).
#include "audio/deck/deck_sync.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"
#include "audio/deck/deck_transport.h"
#include "common/float_util.h"

namespace qv {
namespace {

// How far apart two tempos are, as the larger of their two ratios (1 when equal).
double ratio_distance(double a, double b) { return a > b ? a / b : b / a; }

}  // namespace

double sync_octave(double own_tempo_bpm, double master_tempo_bpm) {
  if (!(own_tempo_bpm > 0.0) || !(master_tempo_bpm > 0.0)) return 1.0;
  double octave = 1.0;
  double nearest = ratio_distance(own_tempo_bpm, master_tempo_bpm);
  for (const double candidate : {0.5, 2.0}) {
    const double distance = ratio_distance(own_tempo_bpm * candidate, master_tempo_bpm);
    if (distance < nearest) {
      nearest = distance;
      octave = candidate;
    }
  }
  return octave;
}

namespace {

float phase_distance_at(const DeckState& deck, double position, double master_phase, double octave) {
  const double own_phase = beat_phase_of(deck_beat_position_at(deck, position) * octave);
  float x = static_cast<float>(master_phase - own_phase + 0.5);
  x -= std::floor(x);
  const float d = x - 0.5f;
  return std::isfinite(d) ? d : 0.0f;
}

}  // namespace

float deck_phase_distance(const DeckState& deck, double master_phase, double octave) {
  return phase_distance_at(deck, deck.position, master_phase, octave);
}

void deck_sync_to_master(DeckState& deck, ParamBlock& params, double master_tempo_bpm, double master_phase) {
  const size_t d = deck.deck_index;
  deck.phase_nudge = 0.0;
  if (!deck.track || !deck_on(params, d, DeckParam::SyncEnabled) || deck_on(params, d, DeckParam::MasterDeckFlag)) {
    deck.sync_state = SyncState::Off;
    return;
  }
  // A track without a beat has no tempo to match: any pitch set for it would be made up.
  if (grid_anchor_in_force(deck.grid.get(), deck.grid_info, deck.position) == nullptr) {
    deck.sync_state = SyncState::NoBeat;
    return;
  }
  const double own_bpm = deck_floored_tempo_bpm(deck);
  const double octave = sync_octave(own_bpm, master_tempo_bpm);
  const double range = std::max(static_cast<double>(deck_value(params, d, DeckParam::PitchRangePct)), 0.06);
  const double wanted = (master_tempo_bpm / (own_bpm * octave) - 1.0) / range;
  // A hair of slack so that a tempo exactly at the range's end still counts as reached.
  const bool reached = std::isfinite(wanted) && std::abs(wanted) <= 1.0 + 1e-6;
  params.set_deck(d, DeckParam::PitchSlider, static_cast<float>(clamp_nan(wanted, -1.0, 1.0, 0.0)));
  deck.sync_state = reached ? SyncState::Locked : SyncState::OutOfRange;
  // Out of range the tempos differ, so the phase would slide away under any nudge.
  if (!reached) return;
  // Read where the deck will be once its speed has ramped: a deck just started lags behind its
  // beat only until its ramp ends, and a pull against that lag would carry it past the beat.
  const double at = deck.position + deck_ramp_lead(deck, params);
  const double nudge = static_cast<double>(phase_distance_at(deck, at, master_phase, octave)) * 0.015;
  deck.phase_nudge = std::clamp(nudge, -0.005, 0.005);
}

void deck_sync_start(DeckState& deck, const ParamBlock& params, const SyncClock& clock, size_t call_frame) {
  if (!clock.running || clock.master_deck == deck.deck_index || deck.sync_state != SyncState::Locked) return;
  // Holding CUE previews from the cue point; it must start there.
  if (deck_on(params, deck.deck_index, DeckParam::CueActive)) return;
  deck.phase_nudge = 0.0;  // the move takes over from the pull, which read the deck before it
  const double master_beats = clock.beat_position + clock.beats_per_frame * static_cast<double>(call_frame);
  deck_phase_align(deck, clock.tempo_bpm, beat_phase_of(master_beats), deck_ramp_lead(deck, params));
}

void deck_phase_align(DeckState& deck, double master_tempo_bpm, double master_phase, double lead_frames) {
  if (!deck.track) return;
  const double octave = sync_octave(deck_floored_tempo_bpm(deck), master_tempo_bpm);
  // A phase distance in beats of the octave: one of them lasts 1/octave of the deck's beats.
  const double shift = static_cast<double>(phase_distance_at(deck, deck.position + lead_frames, master_phase, octave)) *
                       deck_beat_frames(deck) / octave;
  const double position = std::max(deck.position + shift, 0.0);
  deck.position = position;
  keylock_restart(deck.keylock);
}

}  // namespace qv
