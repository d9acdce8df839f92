// Tempo sync and phase alignment of a deck against the master deck. The render runs
// deck_sync_to_master on every non-master deck once per call; the SyncToMaster command also
// snaps the phase with deck_phase_align. Audio thread.
#pragma once

#include "audio/deck/deck_state.h"
#include "audio/param_block.h"

namespace qv {

// With SyncEnabled on, MasterDeckFlag off and a track: sets the deck's PitchSlider so that its
// tempo meets the master's, and a small speed nudge (at most ±0.5 %) that pulls its beat phase
// towards the master's. Otherwise the nudge is 0 and nothing else changes.
void deck_sync_to_master(DeckState& deck, ParamBlock& params, double master_tempo_bpm, double master_phase);

// Moves the play position so that the deck's beat phase meets `master_phase` at once (the
// nearer way round, never before frame 0). Needs a track. The slip position stays.
void deck_phase_align(DeckState& deck, double master_phase);

// The signed distance from the deck's beat phase to the master's, in beats, -0.5..0.5.
float deck_phase_distance(const DeckState& deck, double master_phase);

}  // namespace qv
