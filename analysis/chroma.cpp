// The spectrum is whitened by its local mean (pads, bass and noise lift whole regions; a note
// is a peak above its surroundings), each peak's frequency is read between bins by a parabola
// through the log magnitudes, and its weight is the square root of its height above the mean,
// so that one loud bass note does not outweigh a chord.
#include "analysis/chroma.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {
namespace {

constexpr double kSpanSeconds = 0.37;
constexpr double kLowestPitch = 36.0;   // C2, 65.4 Hz
constexpr double kHighestPitch = 96.0;  // C7, 2093 Hz
constexpr double kBassCeiling = 48.0;   // C3, 131 Hz
constexpr double kMaxCents = 0.3;       // of a semitone
constexpr size_t kMeanReachBins = 12;

size_t span_for(uint32_t sample_rate) {
  size_t n = 1024;
  while (static_cast<double>(n) < kSpanSeconds * sample_rate && n < (size_t{1} << 18)) n *= 2;
  return n;
}

}  // namespace

ChromaReader::ChromaReader(uint32_t sample_rate)
    : sample_rate_(sample_rate == 0 ? 44100 : sample_rate),
      fft_(span_for(sample_rate_)),
      window_(fft_.size()),
      magnitude_(fft_.size() / 2 + 1),
      local_mean_(fft_.size() / 2 + 1),
      prefix_(fft_.size() / 2 + 2) {
  const size_t n = fft_.size();
  for (size_t i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
  }
}

ChromaReading ChromaReader::read(const DecodedAudio& audio, uint64_t start) {
  ChromaReading frame;
  if (!fft_.ok()) return frame;
  const size_t n = fft_.size();
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  std::span<float> input = fft_.input();
  for (size_t i = 0; i < n; ++i) {
    const uint64_t at = start + i;
    float x = at < frames ? (audio.left[at] + audio.right[at]) * 0.5f : 0.0f;
    if (!(x - x == 0.0f)) x = 0.0f;  // not finite
    input[i] = x * window_[i];
  }
  const std::span<const std::complex<float>> spectrum = fft_.transform();
  const size_t bins = spectrum.size();
  for (size_t k = 0; k < bins; ++k) magnitude_[k] = std::sqrt(std::norm(spectrum[k]));  // std::abs guards against overflow, which audio cannot reach

  const double hz_per_bin = static_cast<double>(sample_rate_) / static_cast<double>(n);
  const auto bin_of_pitch = [&](double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / hz_per_bin; };
  const size_t first = std::max<size_t>(2, static_cast<size_t>(bin_of_pitch(kLowestPitch - 0.5)));
  const size_t last = std::min(bins - 2, static_cast<size_t>(bin_of_pitch(kHighestPitch + 0.5)) + 1);
  if (first >= last) return frame;

  // The mean over ±kMeanReachBins bins, from running sums.
  prefix_[0] = 0.0;
  for (size_t k = 0; k < bins; ++k) prefix_[k + 1] = prefix_[k] + magnitude_[k];
  for (size_t k = first; k <= last; ++k) {
    const size_t from = k > kMeanReachBins ? k - kMeanReachBins : 0;
    const size_t to = std::min(bins - 1, k + kMeanReachBins);
    local_mean_[k] = static_cast<float>((prefix_[to + 1] - prefix_[from]) / static_cast<double>(to - from + 1));
  }

  for (size_t k = first; k <= last; ++k) {
    const float m = magnitude_[k];
    if (!(m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > local_mean_[k])) continue;
    // The peak between bins: a parabola through the three log magnitudes.
    const double a = std::log(std::max(magnitude_[k - 1], 1e-20f));
    const double b = std::log(m);
    const double c = std::log(std::max(magnitude_[k + 1], 1e-20f));
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    const double hz = (static_cast<double>(k) + offset) * hz_per_bin;
    const double pitch = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double nearest = std::round(pitch);
    if (std::abs(pitch - nearest) > kMaxCents || nearest < kLowestPitch || nearest > kHighestPitch) continue;
    const double weight = std::sqrt(static_cast<double>(m - local_mean_[k]));
    const auto pitch_class = static_cast<size_t>(static_cast<int>(nearest) % 12);
    frame.all[pitch_class] += weight;
    if (nearest < kBassCeiling) frame.bass[pitch_class] += weight;
  }
  return frame;
}

}  // namespace qv
