// The render's per-call choices that involve all four decks: which deck is the master, the
// master's tempo and beat phase, and whether exactly one deck is playing (the dead-air guard).
// Audio thread: the render uses them once per call, the SyncToMaster command when applied.
#pragma once

#include <array>
#include <cstddef>

#include "audio/deck/deck_state.h"
#include "audio/deck/deck_sync.h"
#include "audio/param_block.h"

namespace qv {

using DeckArray = std::array<DeckState, kDeckCount>;

// The first deck, in order 0 to 3, whose MasterDeckFlag is on and which holds a track; else
// the first whose Play is on and which holds a track; else deck 0.
size_t choose_master_deck(const ParamBlock& params, const DeckArray& decks);

struct MasterClock {
  double tempo_bpm = 128.0;  // grid tempo at the position (not floored) × the pitch ratio
  double phase = 0.0;        // fraction of the master's beat position, 0..1
};
MasterClock master_clock(const ParamBlock& params, const DeckState& master);

// The master's beat for a synced deck's start: running while the master plays a track with a
// beat, its beat position read where its ramp will have taken it.
SyncClock sync_clock(const ParamBlock& params, const DeckState& master, double tempo_bpm);

// The dead-air guard's flag for this call: EmergencyLoopArmed on, AutomixActive off, and
// exactly one deck whose Play is on and which holds a track.
bool lone_deck_playing(const ParamBlock& params, const DeckArray& decks);

}  // namespace qv
