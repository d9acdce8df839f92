// The key search reads a chroma from at most 256 stretches of 0.37 s spread over the whole
// track: one in the middle of each bar when the bars are known, else one every 1.5 s. Each key
// scores the Pearson correlation of the track's chroma with its profile (plain weighted sums
// favoured the profile whose weights sum higher, minor, whatever the music), plus how often
// its tonic triad is the triad a bar sounds, a phrase's first bar counting four times: a minor
// loop i–VI–III–VII holds exactly the notes of its relative major's vi–IV–I–V, and only where
// its chords fall tells the two apart.
#include "analysis/key_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/camelot_key.h"
#include "analysis/chroma.h"
#include "analysis/loudness.h"

namespace qv {
namespace {

constexpr int kPitchClasses = 12;
constexpr size_t kMaxReadings = 256;
constexpr double kSecondsBetweenReadings = 1.5;
constexpr int32_t kDefaultKeyIndex = 7;  // 8A, Am
// How much the tonic triad's share of the bars adds to a key's profile correlation: enough for
// the chords' placement to outweigh the profiles' preference between relative keys (a minor
// loop's notes often fit its relative major's profile better, since the major's tonic is the
// minor's most used note).
constexpr double kTonicTriadWeight = 1.2;
// A phrase's first bar is where a loop's home chord sounds.
constexpr double kPhraseStartWeight = 4.0;
constexpr int64_t kPhraseBars = 8;
// Below this correlation with every triad, a reading sounds no triad (drums alone, a breakdown's
// silence).
constexpr double kMinTriadFit = 0.5;

using Profile = std::array<double, kPitchClasses>;

constexpr Profile kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Centred and scaled to unit length, so that the dot product of two is their Pearson
// correlation. No spread (a silent chroma) gives all zeros, so that every key then scores 0.
PitchClasses centred_unit(const PitchClasses& values) {
  double mean = 0.0;
  for (const double v : values) mean += v / kPitchClasses;
  double norm_squared = 0.0;
  for (const double v : values) norm_squared += (v - mean) * (v - mean);
  PitchClasses unit{};
  if (!(norm_squared > 0.0)) return unit;
  const double norm = std::sqrt(norm_squared);
  for (size_t i = 0; i < values.size(); ++i) unit[i] = (values[i] - mean) / norm;
  return unit;
}

const Profile kMajorUnit = centred_unit(kMajorProfile);
const Profile kMinorUnit = centred_unit(kMinorProfile);

// Pearson correlation of a unit chroma rotated to `tonic` with a unit profile.
double correlation(const PitchClasses& unit, int tonic, const Profile& profile) {
  double score = 0.0;
  for (int d = 0; d < kPitchClasses; ++d) {
    score += unit[static_cast<size_t>((tonic + d) % kPitchClasses)] * profile[static_cast<size_t>(d)];
  }
  return score;
}

struct Reading {
  PitchClasses chroma;
  bool phrase_start = false;
};

std::vector<Reading> read_track(const DecodedAudio& audio, uint64_t frames, std::optional<BarClock> bars) {
  ChromaReader reader(audio.sample_rate);
  const auto span = static_cast<double>(reader.span_frames());
  const double rate = audio.sample_rate == 0 ? 44100.0 : audio.sample_rate;
  std::vector<Reading> readings;
  if (bars && bars->bpm > 0.0 && std::isfinite(bars->bpm)) {
    const double bar_frames = 4.0 * 60.0 / bars->bpm * rate;
    const auto first_beat = static_cast<double>(bars->first_beat_frame);
    const auto first_bar = static_cast<int64_t>(-std::floor(first_beat / bar_frames));
    const auto bar_count = static_cast<int64_t>(std::ceil((static_cast<double>(frames) - first_beat) / bar_frames)) - first_bar;
    const int64_t stride = std::max<int64_t>(1, (bar_count + static_cast<int64_t>(kMaxReadings) - 1) / static_cast<int64_t>(kMaxReadings));
    for (int64_t bar = first_bar; bar < first_bar + bar_count; bar += stride) {
      const double middle = first_beat + (static_cast<double>(bar) + 0.5) * bar_frames;
      const double start = std::max(0.0, middle - span / 2.0);
      if (start >= static_cast<double>(frames)) break;
      readings.push_back({reader.read(audio, static_cast<uint64_t>(start)), (bar % kPhraseBars + kPhraseBars) % kPhraseBars == 0});
    }
  } else {
    const double stretch = std::max(0.0, static_cast<double>(frames) - span);
    const size_t count = std::clamp<size_t>(static_cast<size_t>(stretch / (kSecondsBetweenReadings * rate)) + 1, 1, kMaxReadings);
    for (size_t i = 0; i < count; ++i) {
      const double start = count == 1 ? 0.0 : stretch * static_cast<double>(i) / static_cast<double>(count - 1);
      readings.push_back({reader.read(audio, static_cast<uint64_t>(start)), false});
    }
  }
  return readings;
}

// The triad a reading sounds: 0 to 11 major on that root, 12 to 23 minor on root − 12; −1 when
// no triad fits (drums alone, silence).
int best_triad(const PitchClasses& chroma) {
  static const std::array<PitchClasses, 24> kTriads = [] {
    std::array<PitchClasses, 24> triads{};
    for (int root = 0; root < 12; ++root) {
      for (const bool minor : {false, true}) {
        PitchClasses t{};
        for (const int step : {0, minor ? 3 : 4, 7}) t[static_cast<size_t>((root + step) % 12)] = 1.0;
        triads[static_cast<size_t>(root + (minor ? 12 : 0))] = centred_unit(t);
      }
    }
    return triads;
  }();
  const PitchClasses unit = centred_unit(chroma);
  int best = -1;
  double best_fit = kMinTriadFit;
  for (size_t t = 0; t < kTriads.size(); ++t) {
    double fit = 0.0;
    for (size_t i = 0; i < unit.size(); ++i) fit += unit[i] * kTriads[t][i];
    if (fit > best_fit) {
      best_fit = fit;
      best = static_cast<int>(t);
    }
  }
  return best;
}

// For each key (by key index), the phrase-weighted share of readings whose triad is its tonic
// triad.
std::array<double, 24> tonic_triad_shares(const std::vector<Reading>& readings) {
  std::array<double, 24> shares{};
  double total = 0.0;
  for (const Reading& r : readings) {
    const double weight = r.phrase_start ? kPhraseStartWeight : 1.0;
    total += weight;
    const int triad = best_triad(r.chroma);
    if (triad < 0) continue;
    const int root = triad % 12;
    const bool major = triad < 12;
    shares[static_cast<size_t>(key_for_tonic(root, major).key_index)] += weight;
  }
  if (total > 0.0) {
    for (double& s : shares) s /= total;
  }
  return shares;
}

}  // namespace

int32_t estimate_key_index(const DecodedAudio& audio, std::optional<BarClock> bars) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return kDefaultKeyIndex;
  const std::vector<Reading> readings = read_track(audio, frames, bars);

  PitchClasses chroma{};
  for (const Reading& r : readings) {
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] += r.chroma[i];
  }
  const PitchClasses unit = centred_unit(chroma);
  const std::array<double, 24> tonic_shares = tonic_triad_shares(readings);
  // Strictly higher wins, in the order minor then major per tonic: on equal scores the lower
  // tonic wins, and minor over major.
  double best_score = -std::numeric_limits<double>::infinity();
  int32_t best = kDefaultKeyIndex;
  for (int tonic = 0; tonic < kPitchClasses; ++tonic) {
    for (const bool major : {false, true}) {
      const int32_t index = key_for_tonic(tonic, major).key_index;
      const double score = correlation(unit, tonic, major ? kMajorUnit : kMinorUnit) +
                           kTonicTriadWeight * tonic_shares[static_cast<size_t>(index)];
      if (score > best_score) {
        best_score = score;
        best = key_for_tonic(tonic, major).key_index;
      }
    }
  }
  return best;
}

KeyAnalysis detect_key(const DecodedAudio& audio, std::optional<BarClock> bars) {
  KeyAnalysis result;
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return result;
  const KeyTableRow& key = key_table_row(estimate_key_index(audio, bars));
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
