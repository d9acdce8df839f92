// Tempo, first beat and phrases of a decoded track: one constant tempo found by
// autocorrelating an onset envelope and refined by fitting a beat line to the whole envelope,
// a single-anchor grid on the first beat of a bar (the first kick, unless the harmony shows the
// bars start on another beat), and the phrase layout; or none of these where the track has no
// beat. Runs on the analysing thread; keeps no state.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/phrases.h"
#include "audio/shared_data.h"

namespace qv {

struct BeatAnalysis {
  std::vector<GridAnchor> anchors;
  double bpm = 128.0;
  uint64_t first_beat_frame = 0;
  std::vector<Phrase> phrases;
};

// Never fails: audio under two seconds gets a 128 BPM grid at frame 0 with no phrases, and
// audio without a beat (silence, noise, a held tone) gets `bpm` 0, no anchors and no phrases.
// Otherwise `bpm` is a multiple of 0.01 and `first_beat_frame` the grid's "1.1": the first kick,
// or the bar's first beat nearest it where the harmony tells where bars start.
BeatAnalysis detect_beatgrid(const DecodedAudio& audio);

}  // namespace qv
