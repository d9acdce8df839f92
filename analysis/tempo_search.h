// The tempo search: which tempo from 65 to 195 BPM the onsets repeat at, and in which octave a
// DJ counts it. Analysing thread; no state.
#pragma once

#include "analysis/onset_envelope.h"

namespace qv {

// The tempos the search reads, in BPM.
inline constexpr double kTempoSearchMinBpm = 65.0;
inline constexpr double kTempoSearchMaxBpm = 195.0;

// Drums slower than this are half-time drums, and a DJ counts them at the double tempo.
inline constexpr double kHalfTimeBelowBpm = 75.0;

// The tempo in BPM that the drums' own pattern plays at, to within a few tenths of a percent
// (the beat fit refines it, and counts half-time drums at the double), or 0 where there is no
// beat: no onset at all, onsets that repeat at no tempo (noise), or no hits (a held tone).
double search_tempo(const OnsetEnvelopes& envelopes, double hop_seconds);

}  // namespace qv
