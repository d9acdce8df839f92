// A deck's life: construction for an output rate, a rate change, and loading a track.
// deck_new and deck_set_sample_rate allocate (the key-lock window) and run off the audio
// thread; deck_load_track and deck_take_analysis run on the audio thread and allocate nothing.
#pragma once

#include <cstdint>

#include "audio/deck/deck_state.h"

namespace qv {

// An empty deck for the output rate: no track, an empty grid, everything at rest, unity gains.
DeckState deck_new(uint64_t deck_index, uint32_t output_sample_rate);

// Rebuilds what depends on the output rate: the rate itself, smoothing constants, a new
// key-lock window (grains start afresh) and new filter coefficients (filter states kept).
// Track, stems, grid, position, loops, cue point and flags stay.
void deck_set_sample_rate(DeckState& deck, uint32_t output_sample_rate);

// Installs a track and its grid with the load gain (clamped to 0.25..3) and resets the deck
// for it. The caller has already retired the previous track, stems and grid (they must be
// empty here: dropping them on the audio thread would free their memory there).
void deck_load_track(DeckState& deck, Ref<DecodedAudio> track, Ref<BeatGrid> grid, float gain);

// The analysis of the deck's track landed after the load: its grid and gain (clamped as at a
// load) replace the placeholders while the track plays on. Position, loops, speed and the
// filters stay, and the gain glides through the trim's smoothing, so nothing jumps or clicks.
// A cue point still at the old grid's origin (where the load put it) moves to the new one.
// The caller has already retired the previous grid.
void deck_take_analysis(DeckState& deck, Ref<BeatGrid> grid, float gain);

}  // namespace qv
