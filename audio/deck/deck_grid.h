// A deck's beat arithmetic: the grid functions applied with the deck's track rate (44100 Hz
// without a track) at its play position, and quantizing a frame to the deck's beat.
// Audio thread (and the telemetry builder, also on the audio thread).
#pragma once

#include <cstdint>

#include "audio/deck/deck_state.h"

namespace qv {

// The track's sample rate, or 44100 without a track; a track claiming 0 Hz counts as 44100 so
// that no beat length or speed becomes infinite.
double deck_track_rate(const DeckState& deck);

double deck_beat_position_at(const DeckState& deck, double position_frames);
inline double deck_beat_position(const DeckState& deck) { return deck_beat_position_at(deck, deck.position); }
inline double deck_beat_phase(const DeckState& deck) { return beat_phase_of(deck_beat_position(deck)); }

// Tempo of the anchor in force at the play position (128 BPM with an empty grid), and the
// same floored at 40 BPM.
double deck_tempo_bpm(const DeckState& deck);
double deck_floored_tempo_bpm(const DeckState& deck);

// One beat in track frames at the play position (from the floored tempo).
double deck_beat_frames(const DeckState& deck);

// `frame` moved to the nearest multiple of max(beats, 0.125) beats from the grid's origin
// (halves away from zero), at least 0, truncated to whole frames.
uint64_t deck_quantize_frame(const DeckState& deck, uint64_t frame, double beats);

}  // namespace qv
