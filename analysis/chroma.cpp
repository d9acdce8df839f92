// The spectrum is whitened by its local mean (pads, bass and noise lift whole regions; a note
// is a peak above its surroundings), each peak's frequency is read between bins by a parabola
// through the log magnitudes, and its weight is the square root of its height above the mean,
// so that one loud bass note does not outweigh a chord. What of a peak is the fifth harmonic of
// a bright tone below it does not count: over a minor chord on saws or squares, each note's
// major third two octaves up tilted the reading to the major key a third away.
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
// A bass note's fundamental may lie this low (C1) while its harmonics reach the chroma.
constexpr double kLowestFundamental = 23.5;
// How far a tone's partial stands above the mean of the bins around it.
constexpr float kPartialProminence = 3.0f;
constexpr double kFundamentalTolerance = 0.025;  // of the frequency: about 0.4 semitone
constexpr double kSeventhTolerance = 0.006;      // about 10 cents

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
  const auto bin_of_pitch = [&](double pitch) { return reference_hz_ * std::pow(2.0, (pitch - 69.0) / 12.0) / hz_per_bin; };
  const size_t first = std::max<size_t>(2, static_cast<size_t>(bin_of_pitch(kLowestPitch - 0.5)));
  const size_t last = std::min(bins - 2, static_cast<size_t>(bin_of_pitch(kHighestPitch + 0.5)) + 1);
  if (first >= last) return frame;

  // The mean over ±kMeanReachBins bins, from running sums, from C1 up (where a bass note's
  // fundamental may lie below the chroma's range while its partials sound inside it), and up to
  // where the 7th partial of a tone whose 5th lies at the chroma's top sounds: a lead's 5th
  // partials near C7 counted whole, their 7th unseen.
  const size_t lowest = std::max<size_t>(2, static_cast<size_t>(bin_of_pitch(kLowestFundamental)));
  const size_t highest = std::min(bins - 2, static_cast<size_t>(bin_of_pitch(kHighestPitch + 0.5) * 7.0 / 5.0) + 1);
  prefix_[0] = 0.0;
  for (size_t k = 0; k < bins; ++k) prefix_[k + 1] = prefix_[k] + magnitude_[k];
  for (size_t k = lowest; k <= highest; ++k) {
    const size_t from = k > kMeanReachBins ? k - kMeanReachBins : 0;
    const size_t to = std::min(bins - 1, k + kMeanReachBins);
    local_mean_[k] = static_cast<float>((prefix_[to + 1] - prefix_[from]) / static_cast<double>(to - from + 1));
  }

  // A peak's frequency between bins: a parabola through the three log magnitudes.
  const auto hz_of_peak = [&](size_t k) {
    const double a = std::log(std::max(magnitude_[k - 1], 1e-20f));
    const double b = std::log(std::max(magnitude_[k], 1e-20f));
    const double c = std::log(std::max(magnitude_[k + 1], 1e-20f));
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (static_cast<double>(k) + offset) * hz_per_bin;
  };
  // The partials of tones: peaks that stand well clear of their surroundings, as the maxima of
  // noise do not.
  peaks_.clear();
  size_t in_range = 0;  // the peaks up to the chroma's top; those above serve only as 7th partials
  for (size_t k = lowest; k <= highest; ++k) {
    const float m = magnitude_[k];
    if (m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > kPartialProminence * local_mean_[k]) {
      peaks_.push_back({hz_of_peak(k), m});
      if (k <= last) in_range = peaks_.size();
    }
  }
  if (tuning_ != nullptr) {
    for (size_t i = 0; i < in_range; ++i) {
      const Peak& p = peaks_[i];
      const auto k = std::clamp(static_cast<size_t>(std::lround(p.hz / hz_per_bin)), lowest, last);
      tuning_->add(p.hz, p.magnitude, local_mean_[k]);
    }
  }
  // The loudest peak within `tolerance` (a share of the frequency) of `hz`, or 0.
  const auto peak_near = [&](double hz, double tolerance) {
    const double reach = hz * tolerance + 0.5 * hz_per_bin;
    auto it = std::lower_bound(peaks_.begin(), peaks_.end(), hz - reach, [](const Peak& p, double f) { return p.hz < f; });
    float loudest = 0.0f;
    for (; it != peaks_.end() && it->hz <= hz + reach; ++it) loudest = std::max(loudest, it->magnitude);
    return loudest;
  };
  // The highest local maximum of the magnitude above its surroundings' mean within `tolerance` of
  // `hz`, whether or not it stands clear as a partial must: a bass note under a kick's ringing
  // body stands little above the kick's skirt, yet its partials sound as clearly as ever.
  const auto maximum_near = [&](double hz, double tolerance) {
    const double reach = hz * tolerance + 0.5 * hz_per_bin;
    const auto from = std::max<size_t>(1, static_cast<size_t>(std::ceil((hz - reach) / hz_per_bin)));
    const size_t to = std::min(bins - 2, static_cast<size_t>((hz + reach) / hz_per_bin));
    float loudest = peak_near(hz, tolerance);
    for (size_t k = from; k <= to; ++k) {
      const float m = magnitude_[k];
      if (m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > local_mean_[k]) loudest = std::max(loudest, m);
    }
    return loudest;
  };
  // How much of a peak at `hz` of height `m` is a lower note's fifth harmonic: a bright tone (a
  // saw, a square, most real instruments) sounds its 5th harmonic, a major third two octaves up,
  // at about 1/5 of its fundamental and its 7th at 1/7. The 7th lies 31 cents below any
  // tempered note, so a peak there (7/5 of `hz`) with a louder one at a fifth of `hz` tells the
  // harmonic from a chord's own third, which no note of the chord bears out so; the 7th's
  // height says how much of the peak is harmonic. A louder peak two octaves below makes it that
  // note's own 4th harmonic, which counts whole: a major chord's third sounds it just where the
  // root's 5th lies, and taking the share away thinned every major chord on a bright synth (the
  // major ninth chords of a minor loop then read as their upper triads, and the loop as its VII).
  const auto fifth_partial = [&](double hz, float m) {
    const float fundamental = maximum_near(hz / 5.0, kFundamentalTolerance);
    if (!(fundamental > m)) return 0.0;
    const float seventh = peak_near(hz * 7.0 / 5.0, kSeventhTolerance);
    return std::min(static_cast<double>(fundamental) / 5.0, 7.0 / 5.0 * static_cast<double>(seventh));
  };
  // That louder peak two octaves below must be a note of its own: where it is itself mostly a
  // lower note's fifth partial (the bass's, under power chords on the bass's root), it proves no
  // chord's third, and the peak above is the fifth partial it looks like.
  const auto harmonic_share = [&](double hz, float m) {
    const float quarter = peak_near(hz / 4.0, kFundamentalTolerance);
    if (quarter > m && static_cast<double>(quarter) - fifth_partial(hz / 4.0, quarter) > m) return 0.0;
    return fifth_partial(hz, m);
  };

  for (size_t k = first; k <= last; ++k) {
    const float m = magnitude_[k];
    if (!(m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > local_mean_[k])) continue;
    const double hz = hz_of_peak(k);
    const double pitch = 69.0 + 12.0 * std::log2(hz / reference_hz_);
    const double nearest = std::round(pitch);
    if (std::abs(pitch - nearest) > kMaxCents || nearest < kLowestPitch || nearest > kHighestPitch) continue;
    const double own = static_cast<double>(m) - harmonic_share(hz, m) - local_mean_[k];
    if (!(own > 0.0)) continue;
    const double weight = std::sqrt(own);
    const auto pitch_class = static_cast<size_t>(static_cast<int>(nearest) % 12);
    frame.all[pitch_class] += weight;
    if (nearest < kBassCeiling) frame.bass[pitch_class] += weight;
  }
  return frame;
}

}  // namespace qv
