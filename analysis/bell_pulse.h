// The beat of a band without a kick drum, read from its bell: a line fitted to the kick band
// there follows the bass, whose anticipations fall half a beat before the beat. Analysing
// thread; no state.
#pragma once

#include "analysis/beat_line.h"
#include "analysis/onset_envelope.h"

namespace qv {

// `line` moved onto the high band's pulse where that pulse is the beat, else `line` as it was.
// `placed`: a backbeat that the kicks agree with, or swung 8ths, placed the line already.
BeatLine onto_the_bell(const OnsetEnvelopes& envelopes, const BeatLine& line, bool placed);

}  // namespace qv
