// The deck's block entry for the render: N output frames of one deck, each through the
// transport, the source (stems, key-lock time stretch or plain read) and the tone stage.
// Audio thread; no allocation, no lock.
#pragma once

#include <cstddef>

#include "audio/deck/deck_state.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_tone.h"
#include "audio/param_block.h"

namespace qv {

// What the render decides once per call for each deck before it renders the deck's frames.
struct DeckCallInputs {
  DeckFusion fusion;       // crossfader fusion values for this deck (neutral: 1, 1, 0)
  bool lone_deck = false;  // guard armed, autoplay off, exactly one deck playing a track
  SyncClock sync;          // the master's beat at the call's start, for a synced deck's start
  size_t call_frame = 0;   // how far into the call this block begins, in output frames
};

// Caller-provided planar buffers, each at least `frames` long.
struct DeckBlockOutput {
  float* post_left = nullptr;  // after the channel fader: to the FX units and the crossfader
  float* post_right = nullptr;
  float* pre_left = nullptr;   // before the fader: headphone cue and sandbox mode
  float* pre_right = nullptr;
};

// Renders `frames` frames of one deck into `out`. Contract with the render, per call:
//  1. apply the pending commands;
//  2. deck_meters_reset on every deck (meters cover one render call);
//  3. choose the master, compute its tempo and phase, run deck_sync_to_master on the other
//     decks and set the master's phase_nudge to 0 (see audio/master_deck.h);
//  4. call deck_render_block for each deck, for the whole call or in consecutive chunks; the
//     decks do not depend on one another within a call, so chunking and deck order do not
//     change the result;
//  5. read the meters and positions through deck_telemetry_snapshot after the last frame.
// Parameters are read anew for every frame. A deck without a track (or with 0 frames) writes
// zeros and leaves its smoothed values and meters as they are. Every sample written is finite
// and within -4..4.
void deck_render_block(DeckState& deck, ParamBlock& params, const DeckCallInputs& inputs,
                       const DeckBlockOutput& out, size_t frames);

// Zeroes the deck's meters (start of every render call).
void deck_meters_reset(DeckState& deck);

}  // namespace qv
