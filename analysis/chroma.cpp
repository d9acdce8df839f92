// The spectrum is whitened by its local mean (pads, bass and noise lift whole regions; a note
// is a peak above its surroundings), each peak's frequency is read between bins by a parabola
// through the log magnitudes, and its weight is the square root of its height above the mean,
// so that one loud bass note does not outweigh a chord. What of a peak is the fifth harmonic of
// a bright tone below it does not count: over a minor chord on saws or squares, each note's
// major third two octaves up tilted the reading to the major key a third away. Nor does a
// bright tone's 7th harmonic, which would sound a minor seventh over it. A second chroma leaves
// out what of each peak is a louder tone's twelfth, for telling a triad from its partials. The
// lowest octave's peaks count for the note whose partials stand over them, a semitone away where
// a bass retriggered on every 16th sounds its fundamental only as lines either side of it.
// Tones without harmonics from C3 to C5, as a drum's skin rings, are also noted apart.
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
// Hand drums', toms' and timbales' skins ring below C5 (523 Hz); above it, the peaks without
// harmonics are mostly the noise of hats and cymbals, on every pitch class by turns.
constexpr double kSkinCeiling = 72.0;
constexpr double kSubFloor = 24.0;      // C1, 32.7 Hz
constexpr double kMaxCents = 0.3;       // of a semitone
constexpr size_t kMeanReachBins = 12;
// A bass note's fundamental may lie this low (C1) while its harmonics reach the chroma.
constexpr double kLowestFundamental = 23.5;
// How far a tone's partial stands above the mean of the bins around it.
constexpr float kPartialProminence = 3.0f;
// A low maximum whose height above its surroundings' mean stands less than this share above
// the bins two either side of it is a hump, not a note: a window's main lobe falls to a fifth or
// less there.
constexpr float kHumpShare = 0.5f;
constexpr double kFundamentalTolerance = 0.025;  // of the frequency: about 0.4 semitone
constexpr double kStruckBassReach = 0.08;        // about 1.3 semitones
constexpr double kSeventhTolerance = 0.006;      // about 10 cents
// How near a partial lies to its place on a lower tone's harmonic series (about 5 cents): the 5th
// harmonic lies 14 cents flat of a played major third.
constexpr double kHarmonicPlace = 0.003;
// How far the 5th harmonic lies below the tempered major third, in semitones: 4 − 12·log2(5/4).
constexpr double kFifthHarmonicFlat = 0.137;

// A tempered pitch (69 = A4) in Hz against a tuning of A4 at `reference_hz`, and back.
double hz_of_pitch(double pitch, double reference_hz) { return reference_hz * std::pow(2.0, (pitch - 69.0) / 12.0); }
double pitch_of_hz(double hz, double reference_hz) { return 69.0 + 12.0 * std::log2(hz / reference_hz); }

size_t span_for(uint32_t sample_rate) {
  size_t n = 1024;
  while (static_cast<double>(n) < kSpanSeconds * sample_rate && n < (size_t{1} << 18)) n *= 2;
  return n;
}

// A peak's place between bins, from bin `k` whose magnitudes and its neighbours' are given: a
// parabola through the three log magnitudes.
double bin_of_peak(size_t k, float below, float at, float above) {
  const double a = std::log(std::max(below, 1e-20f));
  const double b = std::log(std::max(at, 1e-20f));
  const double c = std::log(std::max(above, 1e-20f));
  const double denominator = a - 2.0 * b + c;
  return static_cast<double>(k) + (denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

// How much of a peak in the lowest octave counts against its neighbour's partials. A square bass
// sounds only its 3rd and 5th partials there, at a third and a fifth of its fundamental, and they
// never outweighed a line of the fundamental at its full height: a D retriggered on every 16th at
// 130 BPM read C sharp, and a rootless D minor chord over it lost its root.
constexpr double kStruckPeakShare = 0.25;

// The pitch a peak in the lowest octave at `nearest` (of height `m`) sounds for, the note or a
// semitone either side of it, given the highest local maximum of the spectrum near a frequency
// (`maximum_near(hz, tolerance)`, 0 where there is none). A bass note struck again and again from
// the same point of its wave (a synth's retriggered 16ths, a plucked string) repeats with the
// notes, and its spectrum holds lines only at multiples of their rate: its fundamental sounds as
// lines up to a semitone either side of it, while its upper partials stay within a few cents of
// their place. A peak counts for its neighbour where the neighbour lies between it and another
// maximum, the neighbour's twelfth sounds with its octave or its 5th partial (a square has no
// even ones), and its partials from the 2nd to the 6th outweigh the peak's own and
// kStruckPeakShare of the peak.
template <class MaximumNear>
double bass_note_of(double nearest, float m, double reference_hz, MaximumNear&& maximum_near) {
  const auto hz_of = [&](double pitch) { return hz_of_pitch(pitch, reference_hz); };
  const auto sounds = [&](double hz) { return maximum_near(hz, kFundamentalTolerance) > 0.0f; };
  const auto partials_of = [&](double pitch) {
    const double hz = hz_of(pitch);
    double sum = 0.0;
    for (int h = 2; h <= 6; ++h) sum += maximum_near(h * hz, kFundamentalTolerance);
    return sum;
  };
  double best = nearest;
  double best_support = -1.0;  // the peak's own, reckoned only where a neighbour may outweigh it
  for (const double neighbour : {nearest - 1.0, nearest + 1.0}) {
    const double hz = hz_of(neighbour);
    if (!sounds(hz_of(2.0 * neighbour - nearest)) || !sounds(3.0 * hz) || !(sounds(2.0 * hz) || sounds(5.0 * hz))) continue;
    if (best_support < 0.0) best_support = kStruckPeakShare * static_cast<double>(m) + partials_of(nearest);
    const double support = partials_of(neighbour);
    if (support > best_support) {
      best = neighbour;
      best_support = support;
    }
  }
  return best;
}

}  // namespace

ChromaReader::ChromaReader(uint32_t sample_rate)
    : sample_rate_(sample_rate == 0 ? 44100 : sample_rate),
      fft_(span_for(sample_rate_)),
      window_(hann(fft_.size())),
      magnitude_(fft_.size() / 2 + 1),
      local_mean_(fft_.size() / 2 + 1),
      prefix_(fft_.size() / 2 + 2) {
  const size_t n = fft_.size();
  const size_t m = bass_fft_.size();
  bass_window_ = hann(m);
  // The triangle's weights, summing to the step (so that a tone's peak stands as high as in the
  // full transform) and halved for the mean of the two channels.
  const size_t step = std::max<size_t>(1, n / m);
  bass_taps_.resize(2 * step - 1);
  for (size_t t = 0; t < bass_taps_.size(); ++t) {
    const double from_centre = std::abs(static_cast<double>(t) - static_cast<double>(step - 1));
    bass_taps_[t] = static_cast<float>(0.5 * (static_cast<double>(step) - from_centre) / static_cast<double>(step));
  }
  bass_magnitude_.resize(m / 2 + 1);
}

// Each kept frame is the mean of the frames around it under a triangle as wide as two steps
// between kept frames (two running means of one step, in turn): its nulls fall on every
// multiple of the lower rate, around which lie the frequencies that would fold onto the bass's
// octave, and it passes that octave whole. The bins then lie as far apart as the full
// transform's, and the peaks count as there.
PitchClasses ChromaReader::read_bass(const DecodedAudio& audio, uint64_t start, PitchClasses* sub) {
  PitchClasses bass{};
  if (sub != nullptr) *sub = PitchClasses{};
  const size_t m = bass_fft_.size();
  const size_t step = fft_.size() / m;
  if (!bass_fft_.ok()) return bass;
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  const size_t taps = bass_taps_.size();
  const auto half = static_cast<int64_t>(taps / 2);
  const auto sample = [&](int64_t at) {
    const float x = at >= 0 && static_cast<uint64_t>(at) < frames ? audio.left[static_cast<size_t>(at)] + audio.right[static_cast<size_t>(at)] : 0.0f;
    return x - x == 0.0f ? x : 0.0f;  // not finite counts as silence
  };
  std::span<float> input = bass_fft_.input();
  for (size_t j = 0; j < m; ++j) {
    const int64_t from = static_cast<int64_t>(start + j * step) - half;
    float kept = 0.0f;
    if (from >= 0 && static_cast<uint64_t>(from) + taps <= frames) {
      const float* left = audio.left.data() + from;
      const float* right = audio.right.data() + from;
      for (size_t t = 0; t < taps; ++t) kept += bass_taps_[t] * (left[t] + right[t]);
    }
    if (!(kept - kept == 0.0f) || from < 0 || static_cast<uint64_t>(from) + taps > frames) {
      kept = 0.0f;
      for (size_t t = 0; t < taps; ++t) kept += bass_taps_[t] * sample(from + static_cast<int64_t>(t));
    }
    input[j] = kept * bass_window_[j];
  }
  const std::span<const std::complex<float>> spectrum = bass_fft_.transform();
  const double hz_per_bin = static_cast<double>(sample_rate_) / static_cast<double>(fft_.size());
  const auto bin_of_pitch = [&](double pitch) { return hz_of_pitch(pitch, reference_hz_) / hz_per_bin; };
  const size_t bins = spectrum.size();
  const size_t first = std::max<size_t>(2, static_cast<size_t>(bin_of_pitch((sub != nullptr ? kSubFloor : kLowestPitch) - 0.5)));
  const size_t last = std::min(bins - 2, static_cast<size_t>(bin_of_pitch(kBassCeiling - 0.5)) + 1);
  const size_t reach_to = std::min(bins - 1, last + 1 + kMeanReachBins);
  // Up to the 6th partials of the octave's notes, which tell where a note struck again and again
  // lies.
  const size_t partials_to = std::min(bins - 1, static_cast<size_t>(6.0 * (bin_of_pitch(kBassCeiling) + 1.0)) + 1 + kMeanReachBins);
  for (size_t k = 0; k <= partials_to; ++k) bass_magnitude_[k] = std::sqrt(std::norm(spectrum[k]));
  const auto mean_around = [&](size_t k, size_t to) {
    const size_t lo = k > kMeanReachBins ? k - kMeanReachBins : 0;
    const size_t hi = std::min(to, k + kMeanReachBins);
    double sum = 0.0;
    for (size_t i = lo; i <= hi; ++i) sum += bass_magnitude_[i];
    return sum / static_cast<double>(hi - lo + 1);
  };
  // As the full transform finds it: the low-pass, two running means of one step each, passes
  // (sin(π f step / rate) / (step · sin(π f / rate)))², a fifth less at the 6th partial of B2.
  const auto maximum_near = [&](double hz, double tolerance) {
    const double reach = hz * tolerance + 0.5 * hz_per_bin;
    const auto from = std::max<size_t>(1, static_cast<size_t>(std::ceil((hz - reach) / hz_per_bin)));
    const size_t to = std::min(partials_to - 1, static_cast<size_t>((hz + reach) / hz_per_bin));
    float loudest = 0.0f;
    for (size_t k = from; k <= to; ++k) {
      const float m_k = bass_magnitude_[k];
      if (m_k > bass_magnitude_[k - 1] && m_k >= bass_magnitude_[k + 1] && m_k > mean_around(k, partials_to)) loudest = std::max(loudest, m_k);
    }
    const double x = std::numbers::pi * hz / static_cast<double>(sample_rate_);
    const double passed = std::sin(x * static_cast<double>(step)) / (static_cast<double>(step) * std::sin(x));
    return static_cast<float>(loudest / (passed * passed));
  };
  for (size_t k = first; k <= last; ++k) {
    const float m_k = bass_magnitude_[k];
    if (!(m_k > bass_magnitude_[k - 1] && m_k >= bass_magnitude_[k + 1])) continue;
    const double mean = mean_around(k, reach_to);
    if (!(m_k > mean)) continue;
    const double hz = bin_of_peak(k, bass_magnitude_[k - 1], m_k, bass_magnitude_[k + 1]) * hz_per_bin;
    const double pitch = pitch_of_hz(hz, reference_hz_);
    const double nearest = std::round(pitch);
    if (std::abs(pitch - nearest) > kMaxCents || nearest < kSubFloor || nearest >= kBassCeiling) continue;
    // The first bin lies half a semitone below the octave, where a peak may still round down.
    if (nearest < kLowestPitch && sub == nullptr) continue;
    const double note = nearest < kLowestPitch ? nearest : bass_note_of(nearest, m_k, reference_hz_, maximum_near);
    if (note >= kBassCeiling) continue;
    PitchClasses& octave = nearest < kLowestPitch ? *sub : bass;
    octave[static_cast<size_t>(static_cast<int>(note) % 12)] += std::sqrt(static_cast<double>(m_k) - mean);
  }
  return bass;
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
  const auto bin_of_pitch = [&](double pitch) { return hz_of_pitch(pitch, reference_hz_) / hz_per_bin; };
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

  const auto hz_of_peak = [&](size_t k) { return bin_of_peak(k, magnitude_[k - 1], magnitude_[k], magnitude_[k + 1]) * hz_per_bin; };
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
  // The loudest peak within `tolerance` (a share of the frequency) of `hz`, of magnitude 0 where
  // there is none.
  const auto loudest_peak_near = [&](double hz, double tolerance) {
    const double reach = hz * tolerance + 0.5 * hz_per_bin;
    auto it = std::lower_bound(peaks_.begin(), peaks_.end(), hz - reach, [](const Peak& p, double f) { return p.hz < f; });
    Peak loudest{hz, 0.0f};
    for (; it != peaks_.end() && it->hz <= hz + reach; ++it) {
      if (it->magnitude > loudest.magnitude) loudest = *it;
    }
    return loudest;
  };
  const auto peak_near = [&](double hz, double tolerance) { return loudest_peak_near(hz, tolerance).magnitude; };
  // Whether a peak lies nearer its tempered pitch than a tone's fifth harmonic lies below it (the
  // harmonic sits 13.7 cents flat of the tempered major third above the tone two octaves down).
  const auto on_its_pitch = [&](double hz) {
    const double pitch = pitch_of_hz(hz, reference_hz_);
    return pitch > std::round(pitch) - kFifthHarmonicFlat / 2.0;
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
  // The highest local maximum above its surroundings' mean within `tolerance` of `hz`, and where
  // it lies (a bass note under a kick's body stands little above the mean, as for maximum_near).
  const auto highest_maximum_near = [&](double hz, double tolerance) {
    const double reach = hz * tolerance + 0.5 * hz_per_bin;
    const auto from = std::max<size_t>(1, static_cast<size_t>(std::ceil((hz - reach) / hz_per_bin)));
    const size_t to = std::min(bins - 2, static_cast<size_t>((hz + reach) / hz_per_bin));
    Peak loudest{hz, 0.0f};
    for (size_t k = from; k <= to; ++k) {
      const float m = magnitude_[k];
      if (m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > local_mean_[k] && m > loudest.magnitude) loudest = {hz_of_peak(k), m};
    }
    return loudest;
  };
  const double bass_ceiling_hz = hz_of_pitch(kBassCeiling, reference_hz_);
  // How much of a peak at `hz` of height `m` is a lower note's fifth harmonic: a bright tone (a
  // saw, a square, most real instruments) sounds its 5th harmonic, a major third two octaves up,
  // at about 1/5 of its fundamental and its 7th at 1/7. The 7th lies 31 cents below any
  // tempered note, so a peak there (7/5 of `hz`) with a louder one at a fifth of `hz` tells the
  // harmonic from a chord's own third, which no note of the chord bears out so; the 7th's
  // height says how much of the peak is harmonic. A louder peak two octaves below makes it that
  // note's own 4th harmonic, which counts whole: a major chord's third sounds it just where the
  // root's 5th lies, and taking the share away thinned every major chord on a bright synth (the
  // major ninth chords of a minor loop then read as their upper triads, and the loop as its VII).
  // A bass of five partials or fewer sounds no 7th; there the peak's place tells instead: its
  // 5th harmonic lies on five times its fundamental, 14 cents flat of where a played third sits,
  // and a peak there, off its tempered pitch, is the harmonic, at the fifth of the bass's level
  // a bright tone sounds it at. A third played over the bass shares the bin and pulls the peak
  // between the two, off the harmonic's place. Counted whole, a drum & bass bass held under minor
  // stabs sounded the major third over each of its notes, and C minor read E flat major. Where
  // the fundamental's own peak lies off its place (a kick's tail under it, a note retriggered on
  // every 8th, which sounds as lines at multiples of its rate), the bass's 3rd or 4th partial,
  // which stand clear of both, tells the same: the peak lies at 5/3 or 5/4 of it. Counted whole,
  // a minor bass line alone sounded the major third over its root, and C minor read C major.
  // A bass struck again on every 8th or 16th (a rolling bass line, a rock bass's 8ths) smears its
  // fundamental, under the kick's tail, into lines up to a semitone or more from its note, where
  // its upper partials stay near their places: there the fundamental is looked for as far as
  // kStruckBassReach, where the 7th partial bears out the series. Counted whole, the bass's 5th
  // partial sounded the major third over every power chord on its root, and minor keys read major.
  const auto fifth_partial = [&](double hz, float m) {
    const float seventh = peak_near(hz * 7.0 / 5.0, kSeventhTolerance);
    float fundamental = maximum_near(hz / 5.0, kFundamentalTolerance);
    if (!(fundamental > m) && seventh > 0.0f && hz / 5.0 < bass_ceiling_hz) {
      fundamental = maximum_near(hz / 5.0, kStruckBassReach);
    }
    if (!(fundamental > m)) return 0.0;
    if (!(seventh > 0.0f) && !on_its_pitch(hz) && hz / 5.0 < bass_ceiling_hz) {
      const Peak tone = highest_maximum_near(hz / 5.0, kFundamentalTolerance);
      if (std::abs(hz / (5.0 * tone.hz) - 1.0) < kSeventhTolerance) return static_cast<double>(fundamental) / 5.0;
      for (const double partial : {3.0, 4.0}) {
        const Peak lower = loudest_peak_near(hz * partial / 5.0, kSeventhTolerance);
        if (lower.magnitude > m && std::abs(hz * partial / (5.0 * lower.hz) - 1.0) < kHarmonicPlace) {
          return static_cast<double>(fundamental) / 5.0;
        }
      }
    }
    return std::min(static_cast<double>(fundamental) / 5.0, 7.0 / 5.0 * static_cast<double>(seventh));
  };
  // That louder peak two octaves below must be a note of its own: where it is itself mostly a
  // lower note's fifth partial (the bass's, under power chords on the bass's root), it proves no
  // chord's third, and the peak above is the fifth partial it looks like. But where it lies on
  // its tempered pitch, it is played: the fifth harmonic lies 14 cents flat of the major third,
  // and a chord's third struck over the bass's root shares a bin with the bass's partial, where
  // the two beat against each other and no level tells how much of the peak each holds.
  const auto harmonic_share = [&](double hz, float m) {
    const Peak quarter = loudest_peak_near(hz / 4.0, kFundamentalTolerance);
    if (quarter.magnitude > m && (on_its_pitch(quarter.hz) ||
                                  static_cast<double>(quarter.magnitude) - fifth_partial(hz / 4.0, quarter.magnitude) > m)) {
      return 0.0;
    }
    return fifth_partial(hz, m);
  };

  // The loudest peak louder than `m` that lies at `hz` to within kSeventhTolerance, as a
  // tone's partials lie on its harmonic series, or 0.
  const auto louder_partial_at = [&](double hz, float m) {
    const double reach = hz * kFundamentalTolerance + 0.5 * hz_per_bin;
    auto it = std::lower_bound(peaks_.begin(), peaks_.end(), hz - reach, [](const Peak& p, double f) { return p.hz < f; });
    float loudest = 0.0f;
    for (; it != peaks_.end() && it->hz <= hz + reach; ++it) {
      if (it->magnitude > m && std::abs(it->hz / hz - 1.0) < kSeventhTolerance) loudest = std::max(loudest, it->magnitude);
    }
    return loudest;
  };
  // How much of a peak is the 3rd harmonic (the twelfth) of a louder tone below: a bright tone
  // sounds it at about a third of its fundamental, 2 cents sharp of the tempered twelfth.
  const auto twelfth_share = [&](double hz, float m) { return static_cast<double>(louder_partial_at(hz / 3.0, m)) / 3.0; };
  // Whether a peak is a lower tone's 7th harmonic: a louder peak lies at 4/7, 2/7 or 1/7 of it
  // (that tone's fundamental or its octaves). The 7th harmonic sits 31 cents below the tempered
  // minor seventh above the tone, just past kMaxCents when both are in tune; a synth's detuned
  // voices, a record's drift or a tuning read a few cents off bring it inside, and there it
  // would sound a seventh over every bright note, which no note of a chord plays so: a played
  // seventh lies on its tempered pitch, 1.8 % above the harmonic. Only peaks more than half of
  // kMaxCents flat are asked, as a played note lies near its own pitch.
  const auto seventh_harmonic = [&](double hz, float m) {
    return louder_partial_at(hz * 4.0 / 7.0, m) > 0.0f || louder_partial_at(hz * 2.0 / 7.0, m) > 0.0f ||
           louder_partial_at(hz / 7.0, m) > 0.0f;
  };

  // Whether a peak is a tone without harmonics: no peak lies at twice or three times its
  // frequency, and it is neither of those partials of a tone below (no local maximum at a half or
  // a third of it). A note an instrument plays has partials on the harmonic series (a square its
  // third, a soft pad or a flute its second); a drum's skin rings at partials off it. A tone
  // whose partials or whose fundamental would lie past the peaks looked at cannot be told.
  // Partials higher up are left unasked: under a kick's and a bass's busy low end some local
  // maximum lies near a fourth or a fifth of almost any pitch.
  const double lowest_hz = static_cast<double>(lowest) * hz_per_bin;
  const double top_hz = static_cast<double>(highest) * hz_per_bin;
  const auto without_harmonics = [&](double hz) {
    if (2.0 * hz > top_hz) return false;
    for (const double below : {2.0, 3.0}) {
      if (hz / below < lowest_hz || maximum_near(hz / below, kSeventhTolerance) > 0.0f) return false;
    }
    return peak_near(2.0 * hz, kSeventhTolerance) <= 0.0f && (3.0 * hz > top_hz || peak_near(3.0 * hz, kSeventhTolerance) <= 0.0f);
  };
  for (size_t k = first; k <= last; ++k) {
    const float m = magnitude_[k];
    if (!(m > magnitude_[k - 1] && m >= magnitude_[k + 1] && m > local_mean_[k])) continue;
    const double hz = hz_of_peak(k);
    const double pitch = pitch_of_hz(hz, reference_hz_);
    const double nearest = std::round(pitch);
    if (std::abs(pitch - nearest) > kMaxCents || nearest < kLowestPitch || nearest > kHighestPitch) continue;
    if (pitch < nearest - kMaxCents / 2.0 && seventh_harmonic(hz, m)) continue;
    const double own = static_cast<double>(m) - harmonic_share(hz, m) - local_mean_[k];
    if (!(own > 0.0)) continue;
    const double weight = std::sqrt(own);
    // A peak in the lowest octave counts for the note the bass sounds there, in the harmony as in
    // the bass line: a bass retriggered on every 16th laid the lines of its fundamental a
    // semitone either side of its root into the chroma, a leading tone and a minor ninth over
    // every power chord on that root.
    const double note = nearest < kBassCeiling ? bass_note_of(nearest, m, reference_hz_, maximum_near) : nearest;
    const auto pitch_class = static_cast<size_t>(static_cast<int>(note) % 12);
    // Below C3 a kick's body sweeps down through the bass's octaves. A reading centred on a kick
    // (the middle of a four-on-the-floor bar) finds a broad hump there, and its top falls on
    // whatever note the kick's tuning gives, in every bar, whatever the key: a house kick's put
    // a major third over a B minor loop's tonic. A held note's peak falls away within two bins
    // (the window's own lobe) over whatever skirt it stands on; a hump barely does. A hump still
    // counts for the bass line, but names no note of the harmony, nor, where no twelfth sounds
    // over it, the note a chord stands on.
    const bool hump = nearest < kBassCeiling && m - std::max(magnitude_[k - 2], magnitude_[k + 2]) < kHumpShare * (m - local_mean_[k]);
    if (!hump) {
      frame.all[pitch_class] += weight;
      const double struck = own - twelfth_share(hz, m);
      if (struck > 0.0) frame.without_twelfths[pitch_class] += std::sqrt(struck);
    }
    if (nearest >= kBassCeiling && nearest < kSkinCeiling && without_harmonics(hz)) frame.skins[pitch_class] += weight;
    if (nearest < kBassCeiling && note < kBassCeiling) {
      frame.bass[pitch_class] += weight;
      if (!hump || maximum_near(3.0 * hz_of_pitch(note, reference_hz_), kFundamentalTolerance) > 0.0f) frame.bass_notes[pitch_class] += weight;
    }
  }
  return frame;
}

}  // namespace qv
