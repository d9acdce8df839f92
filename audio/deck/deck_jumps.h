// Jumps of the play position: the immediate jump that cues, seeks and hot cues share, and the
// beat jump that moves an engaged loop along. Audio thread.
#pragma once

#include "audio/deck/deck_state.h"

namespace qv {

// Position and slip position to the frame; the key-lock grains restart there.
void deck_jump_to(DeckState& deck, double frame);

// Moves the position by `beats` beats at the current tempo (floored), within the track; an
// active loop moves along, keeping its length. The slip position stays. Needs a track.
void deck_beat_jump(DeckState& deck, double beats);

}  // namespace qv
