// Each peak adds the weight of its prominence at its distance from the nearest tempered pitch,
// in cents, round a circle of one semitone (−50 and +50 cents are the same distance). A track's
// tones, their octaves and their third harmonics (2 cents sharp) all land where its A lies;
// the fifth and seventh harmonics (14 and 31 cents flat) and drums' scattered peaks are weaker
// and spread. The histogram's highest point, smoothed over a few cents, is the tuning.
#include "analysis/tuning.h"

#include <algorithm>
#include <cmath>

#include "analysis/chroma.h"

namespace qv {
namespace {

constexpr double kA4 = 440.0;
// Below C3 a bin of the chroma's transform spans more than a third of a semitone, and bass notes
// share their bins with the kick: their frequencies are read too coarsely to tell cents apart.
constexpr double kLowestHz = 130.0;
constexpr int kSmoothing = 6;   // cents either side, falling off linearly
constexpr int kMeanReach = 10;  // cents either side of the highest bin, for its weighted mean
// So few peaks (a lone held tone is read some 30 times) say nothing of a tuning.
constexpr double kLeastPeaks = 20.0;
// A histogram whose smoothed peak stands less than this far above its mean is spread round the
// circle (noise, or music not tuned to twelve equal semitones): nothing to retune to.
constexpr double kLeastConcentration = 2.5;
// Nearer than this to 440 Hz the peaks' own scatter (third harmonics, readings between bins)
// is as large as the offset, so no note would be read differently.
constexpr double kLeastCents = 5.0;
// Where the peaks fit 440 Hz nearly as well as their best tuning, 440 it stays.
constexpr double kKeepShare = 0.8;
constexpr size_t kReadings = 32;

}  // namespace

void TuningHistogram::add(double hz, double magnitude, double surroundings) {
  if (!(hz >= kLowestHz) || !(surroundings > 0.0) || !(magnitude > surroundings)) return;
  const double cents = 1200.0 * std::log2(hz / kA4);
  const double off = cents - 100.0 * std::round(cents / 100.0);
  const auto bin = static_cast<size_t>(((std::lround(off) + kBins / 2) % kBins + kBins) % kBins);
  weights_[bin] += std::log(magnitude / surroundings);
  ++peaks_;
}

double TuningHistogram::reference_hz() const {
  if (peaks_ < kLeastPeaks) return kA4;
  const auto at = [&](int bin) { return weights_[static_cast<size_t>((bin % kBins + kBins) % kBins)]; };
  std::array<double, kBins> smoothed{};
  double mean = 0.0;
  for (int bin = 0; bin < kBins; ++bin) {
    for (int d = -kSmoothing; d <= kSmoothing; ++d) smoothed[static_cast<size_t>(bin)] += (kSmoothing + 1 - std::abs(d)) * at(bin + d);
    mean += smoothed[static_cast<size_t>(bin)] / kBins;
  }
  const auto highest = static_cast<int>(std::max_element(smoothed.begin(), smoothed.end()) - smoothed.begin());
  const double top = smoothed[static_cast<size_t>(highest)];
  if (!(top > kLeastConcentration * mean)) return kA4;
  if (smoothed[kBins / 2] >= kKeepShare * top) return kA4;
  double sum = 0.0;
  double weight = 0.0;
  for (int d = -kMeanReach; d <= kMeanReach; ++d) {
    sum += d * at(highest + d);
    weight += at(highest + d);
  }
  double cents = highest - kBins / 2 + sum / weight;
  if (cents <= -50.0) cents += 100.0;
  if (cents > 50.0) cents -= 100.0;
  if (std::abs(cents) < kLeastCents) return kA4;
  return kA4 * std::exp2(cents / 1200.0);
}

double estimate_reference_hz(const DecodedAudio& audio, uint64_t frames, ChromaReader& reader) {
  const auto span = static_cast<double>(reader.span_frames());
  const double stretch = std::max(0.0, static_cast<double>(frames) - span);
  const size_t count = std::clamp<size_t>(static_cast<size_t>(stretch / span) + 1, 1, kReadings);
  TuningHistogram histogram;
  reader.collect_tuning(&histogram);
  for (size_t i = 0; i < count; ++i) {
    const double start = count == 1 ? 0.0 : stretch * static_cast<double>(i) / static_cast<double>(count - 1);
    reader.read(audio, static_cast<uint64_t>(start));
  }
  reader.collect_tuning(nullptr);
  return histogram.reference_hz();
}

}  // namespace qv
