// Musical key, loudness, auto-gain and energy of a decoded track. The key comes from a chroma
// of 36 Goertzel filters (C3 to B5) over 16 short windows, correlated with the major and minor
// key profiles. Runs on the analysing thread; keeps no state and never fails.
#pragma once

#include <cstdint>
#include <string>

#include "audio/shared_data.h"

namespace qv {

struct KeyAnalysis {
  std::string camelot_key = "8A";
  std::string musical_key = "Am";
  int32_t key_index = 7;
  float lufs_integrated = -14.0f;
  float autogain_db = 0.0f;
  int32_t energy_level = 5;
};

// Key and loudness together. Zero frames give 8A / Am / 7 / −14 / 0 / 5.
KeyAnalysis detect_key(const DecodedAudio& audio);

// The key alone (index 0 to 23 of the key table). Zero frames give 7 (8A); silence gives 4
// (5A, the first candidate, since every score is then 0).
int32_t estimate_key_index(const DecodedAudio& audio);

}  // namespace qv
