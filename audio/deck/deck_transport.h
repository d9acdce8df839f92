// The deck's per-frame transport: speed with start and stop ramps, jog, reverse, pitch and
// nudges, motion and platter, slip position, loop wrap, a waiting quantized jump, and the end
// of the track with the dead-air guard. Audio thread, once per output frame of a loaded deck.
#pragma once

#include "audio/deck/deck_state.h"
#include "audio/param_block.h"

namespace qv {

// What the reading step needs from the frame's transport.
struct TransportFrame {
  double base = 1.0;   // track rate ÷ output rate
  double ratio = 1.0;  // pitch ratio with nudges, 0.05..3
  bool moving = false;  // the position moves: the speed is away from rest after this frame
};

// Advances the deck by one output frame. `lone_deck` is the render's flag for this call: the
// guard is armed, autoplay is off and exactly one deck plays a track. The deck must hold a
// track of at least one frame. Writes Play when the track ends or a waiting jump starts it.
TransportFrame deck_transport_step(DeckState& deck, ParamBlock& params, bool lone_deck);

}  // namespace qv
