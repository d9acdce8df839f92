// Position jumps (audio thread; no allocation).
#include "audio/deck/deck_jumps.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_grid.h"
#include "common/float_util.h"

namespace qv {

// Both jumps write the play position directly. The immediate one also moves the slip position and
// restarts the key-lock grains; the beat jump instead shifts an active loop.
void deck_jump_to(DeckState& deck, double frame) {
  deck.position = frame;
  deck.slip_position = frame;
  keylock_restart(deck.keylock);
}

void deck_beat_jump(DeckState& deck, double beats) {
  if (!deck.track) return;
  const double jump_frames = beats * deck_beat_frames(deck);
  if (!std::isfinite(jump_frames)) return;
  const double last = deck.track->frames > 0 ? static_cast<double>(deck.track->frames - 1) : 0.0;
  deck.position = std::clamp(deck.position + jump_frames, 0.0, last);
  if (deck.loop_active) {
    // Measured before loop_in is overwritten below.
    const uint64_t length = deck.loop_out > deck.loop_in ? deck.loop_out - deck.loop_in : 0;
    const uint64_t loop_in = saturating_cast<uint64_t>(static_cast<double>(deck.loop_in) + jump_frames);
    deck.loop_in = loop_in;
    // Compared by subtraction because loop_in + length could wrap past 2^64; the cap at the
    // track's end can shorten the loop.
    deck.loop_out = loop_in > UINT64_MAX - length ? deck.track->frames
                                                  : std::min(loop_in + length, deck.track->frames);
  }
}

}  // namespace qv
