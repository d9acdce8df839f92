// Loops of a deck: the beat-sized auto loop, the emergency loop that catches a lone deck at
// the end of its track, loop scaling and the per-frame wrap. Audio thread.
#pragma once

#include "audio/deck/deck_state.h"

namespace qv {

// A loop of `beats` beats (at least 1/32) from the play position quantized to a quarter beat.
// Nothing changes without a track, or when the loop would span 64 frames or less.
void deck_set_auto_loop(DeckState& deck, double beats);

// A four-beat loop from the play position, or ending at the track's last frame when it would
// pass the end; the position moves to its start when it lies outside. Needs a track of at
// least 1024 frames.
void deck_emergency_loop(DeckState& deck);

// The active loop's length × factor, at least 256 frames, rounded (halves away from zero),
// ending at most at the track's end; the loop start stays.
void deck_scale_loop(DeckState& deck, double factor);

// The per-frame wrap: past the loop end back by the loop length; in reverse, before the loop
// start forward by it.
void deck_loop_wrap(DeckState& deck);

}  // namespace qv
