// The tempo search: which tempo from 65 to 195 BPM the onsets repeat at, and in which octave a
// DJ counts it. Analysing thread; no state.
#pragma once

#include "analysis/onset_envelope.h"

namespace qv {

// The tempos the search reads, in BPM.
inline constexpr double kTempoSearchMinBpm = 65.0;
inline constexpr double kTempoSearchMaxBpm = 195.0;

// The searched tempo in BPM, to within a few tenths of a percent (the beat fit refines it), or
// 0 when the envelopes hold no onset at all.
double search_tempo(const OnsetEnvelopes& envelopes, double hop_seconds);

}  // namespace qv
