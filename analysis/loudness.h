// Loudness of a decoded track (the integrated loudness of broadcast loudness meters), the
// auto-gain towards −14 and the 1-to-10 energy rating derived from it. Runs on the analysing
// thread; keeps no state.
#pragma once

#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

struct LoudnessAnalysis {
  float lufs_integrated = -14.0f;  // LUFS; silence reads −120.691
  float autogain_db = 0.0f;        // moves the track to −14, within ±12
  int32_t energy_level = 5;        // 1 to 10
};

// Zero frames give −14 / 0 / 5. Silence (nothing above the absolute gate) gives −120.691 /
// +12 / 1. Otherwise the integrated loudness of both channels as played: K-weighted, in 400 ms
// blocks every 100 ms, gated at −70 LUFS and then 10 LU below the mean of the blocks that passed.
LoudnessAnalysis measure_loudness(const DecodedAudio& audio);

// The auto-gain and energy of a loudness value.
float autogain_for(float lufs_integrated);
int32_t energy_for(float lufs_integrated);

}  // namespace qv
