// Tempo sync and phase alignment (audio thread; no allocation).
#include "audio/deck/deck_sync.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"
#include "common/float_util.h"

namespace qv {

float deck_phase_distance(const DeckState& deck, double master_phase) {
  float x = static_cast<float>(master_phase - deck_beat_phase(deck) + 0.5);
  x -= std::floor(x);
  const float d = x - 0.5f;
  return std::isfinite(d) ? d : 0.0f;
}

void deck_sync_to_master(DeckState& deck, ParamBlock& params, double master_tempo_bpm, double master_phase) {
  const size_t d = deck.deck_index;
  if (!deck.track || !deck_on(params, d, DeckParam::SyncEnabled) || deck_on(params, d, DeckParam::MasterDeckFlag)) {
    deck.phase_nudge = 0.0;
    return;
  }
  const double own_bpm = deck_floored_tempo_bpm(deck);
  const double range = std::max(static_cast<double>(deck_value(params, d, DeckParam::PitchRangePct)), 0.06);
  const double slider = clamp_nan((master_tempo_bpm / own_bpm - 1.0) / range, -1.0, 1.0, 0.0);
  params.set_deck(d, DeckParam::PitchSlider, static_cast<float>(slider));
  const double nudge = static_cast<double>(deck_phase_distance(deck, master_phase)) * 0.015;
  deck.phase_nudge = std::clamp(nudge, -0.005, 0.005);
}

void deck_phase_align(DeckState& deck, double master_phase) {
  if (!deck.track) return;
  const double shift = static_cast<double>(deck_phase_distance(deck, master_phase)) * deck_beat_frames(deck);
  const double position = std::max(deck.position + shift, 0.0);
  deck.position = position;
  keylock_restart(deck.keylock);
}

}  // namespace qv
