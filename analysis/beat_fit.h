// The beat fit: the tempo and phase that best fit a kick onset envelope over the whole track,
// at sub-hop resolution, within ±1 % of the searched tempo, on the beat rather than the
// off-beat, and the grid's first beat on the first kick. Analysing thread; no state.
#pragma once

#include "analysis/onset_envelope.h"

namespace qv {

struct BeatFit {
  double bpm;              // a multiple of 0.01
  double first_beat_hops;  // where the grid's first beat lies, in hops (fractional)
};

// `searched_bpm` is the drums' own tempo, which below 75 BPM is counted at the double. A kick
// envelope without onsets keeps the searched tempo (rounded, counted so) and puts the first
// beat at 0.
BeatFit fit_beats(const OnsetEnvelopes& envelopes, double hop_seconds, double searched_bpm);

}  // namespace qv
