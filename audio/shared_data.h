// The large immutable data that crosses into the audio thread inside commands: decoded tracks,
// beat grids, stem sets and pad sounds. Each is built on one thread, never changed afterwards,
// and shared by intrusive reference count (see common/ref_counted.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/ref_counted.h"

namespace qv {

// One decoded track: two channels of f32 at full scale ±1.0, at the file's own rate.
struct DecodedAudio : RefCounted {
  std::vector<float> left;
  std::vector<float> right;
  uint64_t frames = 0;
  uint32_t sample_rate = 44100;
};

// One anchored beat: from `sample_frame` on, beats follow at `bpm`, numbered from `beat_index`.
struct GridAnchor {
  uint64_t sample_frame = 0;
  int32_t beat_index = 0;
  double bpm = 0.0;
  friend bool operator==(const GridAnchor&, const GridAnchor&) = default;
};

// The anchors in the order of the grid text (not sorted); empty means no grid.
struct BeatGrid : RefCounted {
  std::vector<GridAnchor> anchors;
};

inline constexpr size_t kStemCount = 5;
enum class StemIndex : uint8_t { Vocal = 0, Instrumental = 1, Bass = 2, Kick = 3, HiHat = 4 };

// One stem, kept as its cache file keeps it: IEEE binary16 samples, left and right interleaved,
// two per frame. Half floats hold a set at half the size of 32-bit ones; the deck widens each
// sample as it reads it.
struct StemChannelPair {
  std::vector<uint16_t> halves;  // 2 × frames: left, right, left, right, ...
  uint64_t frames = 0;
  uint32_t sample_rate = 44100;
};

// Five stems (vocal, instrumental, bass, kick, hi-hat), each with the set's frame count and rate.
// A separation computes in 32-bit floats and rounds once when it stores its stems here, so a
// deck plays the same samples whether they came from a separation or from the cache file.
struct StemSet : RefCounted {
  std::array<StemChannelPair, kStemCount> stems;
  uint64_t frames = 0;
  uint32_t sample_rate = 44100;
  bool model_flag = false;
};

// One sampler sound; the right channel equals the left.
struct PadSample : RefCounted {
  std::vector<float> left;
  std::vector<float> right;
  uint64_t frames = 0;
  uint32_t sample_rate = 44100;
};

}  // namespace qv
