// The key search reads 16 windows of at most 0.08 s spread over the track, whatever its
// length: cheap, and enough for a tonal centre. The chroma is a plain sum of Goertzel
// magnitudes per pitch class over three octaves; each key scores the Pearson correlation of
// that chroma with its Krumhansl-Kessler profile.
#include "analysis/key_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/camelot_key.h"
#include "analysis/loudness.h"

namespace qv {
namespace {

constexpr int kPitchClasses = 12;
constexpr int kOctaves = 3;
constexpr int kFilters = kPitchClasses * kOctaves;
constexpr int kWindowCount = 16;
constexpr uint64_t kMinWindowFrames = 512;
constexpr int32_t kDefaultKeyIndex = 7;  // 8A, Am

using Profile = std::array<double, kPitchClasses>;
using Chroma = std::array<double, kPitchClasses>;

constexpr Profile kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Adds the Goertzel magnitudes of one window to the chroma. The 36 filters run side by side
// over the window, so each frame is read once and the filters' chains are independent.
void add_window(const float* left, const float* right, uint64_t length, const std::array<double, kFilters>& coeffs,
                Chroma& chroma) {
  std::array<double, kFilters> s1{};
  std::array<double, kFilters> s2{};
  for (uint64_t n = 0; n < length; ++n) {
    const double x = static_cast<double>(left[n] + right[n]) * 0.5;
    for (int f = 0; f < kFilters; ++f) {
      const double s = x + coeffs[f] * s1[f] - s2[f];
      s2[f] = s1[f];
      s1[f] = s;
    }
  }
  for (int f = 0; f < kFilters; ++f) {
    const double power = s2[f] * s2[f] + s1[f] * s1[f] - coeffs[f] * s1[f] * s2[f];
    chroma[static_cast<size_t>(f / kOctaves)] += std::sqrt(std::max(power, 0.0));
  }
}

// Profiles (once) and the chroma are centred and scaled to unit length, so that their dot
// product is their Pearson correlation: raw weighted sums favoured the profile whose weights
// sum higher (minor), whatever the music. No spread (a silent chroma) gives all zeros, so
// that every key then scores 0.
std::array<double, kPitchClasses> centred_unit(const std::array<double, kPitchClasses>& values) {
  double mean = 0.0;
  for (const double v : values) mean += v / kPitchClasses;
  double norm_squared = 0.0;
  for (const double v : values) norm_squared += (v - mean) * (v - mean);
  std::array<double, kPitchClasses> unit{};
  if (!(norm_squared > 0.0)) return unit;
  const double norm = std::sqrt(norm_squared);
  for (size_t i = 0; i < values.size(); ++i) unit[i] = (values[i] - mean) / norm;
  return unit;
}

const Profile kMajorUnit = centred_unit(kMajorProfile);
const Profile kMinorUnit = centred_unit(kMinorProfile);

// Pearson correlation of the chroma rotated to `tonic` with the profile.
double correlation(const Chroma& unit, int tonic, const Profile& profile) {
  double score = 0.0;
  for (int d = 0; d < kPitchClasses; ++d) {
    score += unit[static_cast<size_t>((tonic + d) % kPitchClasses)] * profile[static_cast<size_t>(d)];
  }
  return score;
}

}  // namespace

int32_t estimate_key_index(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return kDefaultKeyIndex;
  const double sample_rate = audio.sample_rate;

  // Audio shorter than the shortest window is read whole rather than past its end.
  const uint64_t nominal = static_cast<uint64_t>(std::floor(0.08 * sample_rate));
  const uint64_t window = std::min(std::max(kMinWindowFrames, std::min(nominal, frames)), frames);
  const uint64_t span = frames - window;
  const uint64_t step = span / kWindowCount;

  // Filter f = pitch class × 3 + octave; octaves 3, 4 and 5 (C3 = 130.8 Hz … B5 = 987.8 Hz).
  std::array<double, kFilters> coeffs{};
  for (int pc = 0; pc < kPitchClasses; ++pc) {
    const int offsets[kOctaves] = {pc - 21, pc - 9, pc + 3};
    for (int o = 0; o < kOctaves; ++o) {
      const double hz = 440.0 * std::pow(2.0, offsets[o] / 12.0);
      coeffs[static_cast<size_t>(pc * kOctaves + o)] = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sample_rate);
    }
  }

  Chroma chroma{};
  for (uint64_t k = 0; k < kWindowCount; ++k) {
    const uint64_t start = std::min(k * step, span);
    add_window(audio.left.data() + start, audio.right.data() + start, window, coeffs, chroma);
  }

  const Chroma unit = centred_unit(chroma);
  // Strictly higher wins, in the order minor then major per tonic: on equal scores the lower
  // tonic wins, and minor over major.
  double best_score = -std::numeric_limits<double>::infinity();
  int32_t best = kDefaultKeyIndex;
  for (int tonic = 0; tonic < kPitchClasses; ++tonic) {
    const double minor = correlation(unit, tonic, kMinorUnit);
    if (minor > best_score) {
      best_score = minor;
      best = key_for_tonic(tonic, false).key_index;
    }
    const double major = correlation(unit, tonic, kMajorUnit);
    if (major > best_score) {
      best_score = major;
      best = key_for_tonic(tonic, true).key_index;
    }
  }
  return best;
}

KeyAnalysis detect_key(const DecodedAudio& audio) {
  KeyAnalysis result;
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return result;
  const KeyTableRow& key = key_table_row(estimate_key_index(audio));
  result.camelot_key = key.camelot_key;
  result.musical_key = key.musical_key;
  result.key_index = key.key_index;
  const LoudnessAnalysis loudness = measure_loudness(audio);
  result.lufs_integrated = loudness.lufs_integrated;
  result.autogain_db = loudness.autogain_db;
  result.energy_level = loudness.energy_level;
  return result;
}

}  // namespace qv
