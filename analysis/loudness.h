// Loudness of a decoded track from evenly spaced frames, the auto-gain towards −14 and the
// 1-to-10 energy rating derived from it. Runs on the analysing thread; keeps no state.
#pragma once

#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

struct LoudnessAnalysis {
  float lufs_integrated = -14.0f;  // dB relative to full scale, with the −0.691 offset
  float autogain_db = 0.0f;        // moves the track to −14, within ±12
  int32_t energy_level = 5;        // 1 to 10
};

// Zero frames give −14 / 0 / 5. Silence gives −120.691 / +12 / 1; a full-scale sine −3.701 /
// −10.299 / 10. Reads at most 199,999 frames whatever the length.
LoudnessAnalysis measure_loudness(const DecodedAudio& audio);

// The auto-gain and energy of a loudness value.
float autogain_for(float lufs_integrated);
int32_t energy_for(float lufs_integrated);

}  // namespace qv
