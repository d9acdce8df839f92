// Measures a recorded sine on the left channel of interleaved 16-bit samples: how long it
// sounds, its frequency and its RMS level. Frequency and level are the medians over its cycles,
// so a rare dropout of the sound server (a gap of silence) does not bend them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qv::test {

struct ToneMeasure {
  double seconds = 0.0;       // from the first to the last loud sample
  double sounding_s = 0.0;    // the cycles of regular length only: a server's dropout gap is left out
  double frequency_hz = 0.0;  // sample rate over the median cycle length
  double rms = 0.0;           // median RMS of one cycle; full scale 1.0
  size_t cycles = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

inline ToneMeasure measure_tone(const std::vector<int16_t>& interleaved, int channels, double sample_rate) {
  ToneMeasure m;
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  auto left = [&](size_t f) { return interleaved[f * static_cast<size_t>(channels)] / 32768.0; };
  constexpr double kLoud = 0.05;
  size_t first = frames, last = 0;
  for (size_t f = 0; f < frames; ++f) {
    if (std::abs(left(f)) > kLoud) {
      if (first == frames) first = f;
      last = f;
    }
  }
  if (first >= last) return m;
  m.seconds = static_cast<double>(last - first) / sample_rate;

  std::vector<double> lengths, levels;
  double previous = -1.0;
  double sum_sq = 0.0;
  size_t count = 0;
  for (size_t f = first; f < last; ++f) {
    const double a = left(f);
    const double b = left(f + 1);
    sum_sq += a * a;
    ++count;
    if (a < 0.0 && b >= 0.0) {
      const double t = static_cast<double>(f) + (-a) / (b - a);
      if (previous >= 0.0) {
        lengths.push_back(t - previous);
        levels.push_back(std::sqrt(sum_sq / static_cast<double>(count)));
      }
      previous = t;
      sum_sq = 0.0;
      count = 0;
    }
  }
  m.cycles = lengths.size();
  const double cycle = median(lengths);
  if (cycle > 0.0) m.frequency_hz = sample_rate / cycle;
  for (double length : lengths) {
    if (std::abs(length - cycle) <= 0.1 * cycle) m.sounding_s += length / sample_rate;
  }
  m.rms = median(levels);
  return m;
}

}  // namespace qv::test
