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

// How many track frames further on the deck will be, once its speed has ramped to what Play and
// its pitch ask for, than had it run at that speed already: positive while it slows down,
// negative while it speeds up, 0 at its speed or on the jog wheel. A phase snap meets two decks
// where each will be once at speed, so that ramps still running (a deck just started, or one
// slowing from its own tempo to the master's) do not leave it off the beat.
double deck_ramp_lead(const DeckState& deck, const ParamBlock& params);

}  // namespace qv
