// The starter pack's music: each starter track is generated from its tempo and root note as
// five separate voices (its stems) and their clipped sum (its mix). Runs on the start-up
// thread; keeps no state, so the same recipe always gives the same samples.
#pragma once

#include <cstdint>
#include <string_view>

#include "audio/shared_data.h"
#include "common/ref_counted.h"

namespace qv {

// One row of the starter pack table. Synthesis reads only `bpm` and `root_hz`; the seeding
// stores the rest in the track's files and row.
struct StarterTrackRecipe {
  std::string_view slug;  // file stem of the WAV and LRC files
  std::string_view title;
  std::string_view artist;
  std::string_view genre;
  std::string_view camelot_key;
  std::string_view musical_key;
  std::string_view lyrics_lrc;  // the LRC file's whole text
  double bpm = 0.0;
  uint32_t key_index = 0;
  float root_hz = 0.0f;
};

inline constexpr uint32_t kStarterSampleRate = 44100;
inline constexpr uint64_t kStarterFrames = 1'323'000;  // 30 s

struct StarterAudio {
  Ref<DecodedAudio> mix;
  Ref<StemSet> stems;
};

// 30 s at 44.1 kHz of mix and stems. Cannot fail; allocates its twelve channels up front.
StarterAudio synthesize_demo_tracks(const StarterTrackRecipe& recipe);

}  // namespace qv
