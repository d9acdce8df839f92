// Master deck choice, master clock and the lone-deck flag (audio thread; no allocation).
#include "audio/master_deck.h"

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"
#include "audio/deck/deck_transport.h"

namespace qv {

// Derives the master deck, its clocks and the lone-deck flag from parameters and deck states,
// changing neither. The choice takes two passes, so a flagged, loaded deck 3 wins over a playing
// deck 0. The fallback to deck 0 may name a deck without a track, which is why sync_clock tests
// the track itself.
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
  // A ratio of 1.05 on a 120 BPM grid gives 126 BPM.
  clock.tempo_bpm = deck_pitch_ratio(params, master.deck_index) * deck_tempo_bpm(master);
  clock.phase = deck_beat_phase(master);
  return clock;
}

SyncClock sync_clock(const ParamBlock& params, const DeckState& master, double tempo_bpm) {
  SyncClock clock;
  const size_t d = master.deck_index;
  // The track test comes first, so the grid lookup runs just for a loaded, playing master.
  if (!master.track || !deck_on(params, d, DeckParam::Play) ||
      grid_anchor_in_force(master.grid.get(), master.grid_info, master.position) == nullptr) {
    return clock;
  }
  clock.running = true;
  clock.master_deck = d;
  clock.tempo_bpm = tempo_bpm;
  clock.beat_position = deck_beat_position_at(master, master.position + deck_ramp_lead(master, params));
  // A master still ramping is counted at its speed of the moment: its lead above covers the rest.
  clock.beats_per_frame = master.speed / deck_beat_frames(master);
  return clock;
}

bool lone_deck_playing(const ParamBlock& params, const DeckArray& decks) {
  if (!switch_on(params.global(GlobalParam::EmergencyLoopArmed)) ||
      switch_on(params.global(GlobalParam::AutomixActive))) {
    return false;
  }
  size_t playing = 0;
  for (size_t d = 0; d < kDeckCount; ++d) {
    // Play alone does not count: with decks 0 and 2 on but only 2 loaded, the total is 1 and the
    // result true.
    if (decks[d].track && deck_on(params, d, DeckParam::Play)) ++playing;
  }
  return playing == 1;
}

}  // namespace qv
