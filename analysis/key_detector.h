// Musical key, loudness, auto-gain and energy of a decoded track. The key comes from a chroma
// read from the whole track (two readings per bar when the bars are known), scored against the
// 24 major and minor key profiles, and weighed with which triads the bars, and above all the
// phrases' first bars, sound, or, in bars that sound no chord, which root and which third their
// bass plays, and with the chord the phrases come to rest on. Runs on the analysing thread;
// keeps no state and never fails.
#pragma once

#include <cstdint>
#include <optional>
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

// Where the track's bars lie: the beat grid's first beat and tempo. Bars of four beats run from
// the first beat in both directions; every fourth bar from it starts a phrase.
struct BarClock {
  uint64_t first_beat_frame = 0;
  double bpm = 0.0;
};

// The key index of audio without pitched content (silence, noise).
inline constexpr int32_t kNoKey = -1;

// Key and loudness together. Zero frames give 8A / Am / 7 / −14 / 0 / 5; audio without pitched
// content gives no key: empty codes and kNoKey.
KeyAnalysis detect_key(const DecodedAudio& audio, std::optional<BarClock> bars = std::nullopt);

// The key alone (index 0 to 23 of the key table), or kNoKey for audio without pitched content.
// Zero frames give 7 (8A). Without bars, readings are spread evenly over the track.
int32_t estimate_key_index(const DecodedAudio& audio, std::optional<BarClock> bars = std::nullopt);

}  // namespace qv
