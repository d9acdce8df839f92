// Audio without a beat, for the analysis tests and benchmarks: pink noise (a hiss with equal
// energy per octave, as tape or a room) and a held tone of a few partials, each at any level.
// Digital silence is all zeros and needs nothing here. Deterministic: the noise comes from a
// seeded generator.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qv::test {

// A seeded white-noise source of values in [-1, 1).
class SeededNoise {
 public:
  explicit SeededNoise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull) {}
  float next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<int32_t>(state_ >> 32)) / 2147483648.0f;
  }

 private:
  uint64_t state_;
};

// Pink noise of `frames` samples whose peak is about `level`: sixteen white sources, the k-th
// drawn anew every 2^k samples, summed, so that each octave down holds as much energy as the
// one above.
inline std::vector<float> pink_noise(uint64_t frames, float level, uint64_t seed) {
  constexpr int kRows = 16;
  SeededNoise white(seed);
  std::array<float, kRows> rows{};
  for (float& row : rows) row = white.next();
  float sum = 0.0f;
  for (const float row : rows) sum += row;
  std::vector<float> out(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    // The row whose turn it is: the count of trailing zero bits of the sample's number.
    const int row = i == 0 ? 0 : std::min(kRows - 1, std::countr_zero(i));
    const float fresh = white.next();
    sum += fresh - rows[static_cast<size_t>(row)];
    rows[static_cast<size_t>(row)] = fresh;
    out[i] = (sum + white.next()) / (kRows + 1);
  }
  float peak = 0.0f;
  for (const float v : out) peak = std::max(peak, std::abs(v));
  if (peak > 0.0f) {
    for (float& v : out) v *= level / peak;
  }
  return out;
}

// A tone held for `frames` samples at `hz`: `partials` harmonics at 1/k, fading in over
// `fade_s` and out over the same at the end, with a slow vibrato of a few cents.
inline std::vector<float> held_tone(uint64_t frames, uint32_t sample_rate, double hz, int partials, float level,
                                    double fade_s) {
  std::vector<float> out(frames);
  const double fade = std::max(1.0, fade_s * sample_rate);
  double phase = 0.0;
  for (uint64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const double vibrato = 1.0 + 0.002 * std::sin(2.0 * std::numbers::pi * 5.0 * t);
    phase += 2.0 * std::numbers::pi * hz * vibrato / sample_rate;
    double v = 0.0;
    for (int k = 1; k <= partials && k * hz < sample_rate / 2.0; ++k) v += std::sin(k * phase) / k;
    const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(frames - i) / fade});
    out[i] = static_cast<float>(level * 0.6 * v * edge);
  }
  return out;
}

}  // namespace qv::test
