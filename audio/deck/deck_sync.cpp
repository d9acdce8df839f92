// Tempo sync and phase alignment (audio thread; no allocation).
#include "audio/deck/deck_sync.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"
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
  if (!deck.track || !deck_on(params, d, DeckParam::SyncEnabled) || deck_on(params, d, DeckParam::MasterDeckFlag)) {
    deck.phase_nudge = 0.0;
    return;
  }
  const double own_bpm = deck_floored_tempo_bpm(deck);
  const double octave = sync_octave(own_bpm, master_tempo_bpm);
  const double range = std::max(static_cast<double>(deck_value(params, d, DeckParam::PitchRangePct)), 0.06);
  const double slider = clamp_nan((master_tempo_bpm / (own_bpm * octave) - 1.0) / range, -1.0, 1.0, 0.0);
  params.set_deck(d, DeckParam::PitchSlider, static_cast<float>(slider));
  const double nudge = static_cast<double>(deck_phase_distance(deck, master_phase, octave)) * 0.015;
  deck.phase_nudge = std::clamp(nudge, -0.005, 0.005);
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
