// Master deck choice, master clock and the lone-deck flag (audio thread; no allocation).
#include "audio/master_deck.h"

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"

namespace qv {

size_t choose_master_deck(const ParamBlock& params, const DeckArray& decks) {
  for (size_t d = 0; d < kDeckCount; ++d) {
    if (decks[d].track && deck_on(params, d, DeckParam::MasterDeckFlag)) return d;
  }
  for (size_t d = 0; d < kDeckCount; ++d) {
    if (decks[d].track && deck_on(params, d, DeckParam::Play)) return d;
  }
  return 0;
}

MasterClock master_clock(const ParamBlock& params, const DeckState& master) {
  MasterClock clock;
  clock.tempo_bpm = deck_pitch_ratio(params, master.deck_index) * deck_tempo_bpm(master);
  clock.phase = deck_beat_phase(master);
  return clock;
}

bool lone_deck_playing(const ParamBlock& params, const DeckArray& decks) {
  if (!switch_on(params.global(GlobalParam::EmergencyLoopArmed)) ||
      switch_on(params.global(GlobalParam::AutomixActive))) {
    return false;
  }
  size_t playing = 0;
  for (size_t d = 0; d < kDeckCount; ++d) {
    if (decks[d].track && deck_on(params, d, DeckParam::Play)) ++playing;
  }
  return playing == 1;
}

}  // namespace qv
