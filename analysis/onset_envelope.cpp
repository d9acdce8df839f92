// One pass over the audio filters both bands and sums their energies per hop; the rises follow
// from the per-hop energies. Filters run in 32-bit floats, sums per hop too (a hop is short).
#include "analysis/onset_envelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {
namespace {

constexpr float kKickCutoffHz = 180.0f;
constexpr float kHighCutoffHz = 2000.0f;
// Energies are compressed as log(1 + e / (share × mean)): a hop at the track's mean energy
// reads about 7, one 60 dB below it next to nothing, so quiet noise adds no onsets.
constexpr double kLogFloorShareOfMean = 0.001;

float one_pole_coefficient(float cutoff_hz, uint32_t sample_rate) {
  return std::exp(-2.0f * std::numbers::pi_v<float> * cutoff_hz / static_cast<float>(sample_rate));
}

std::vector<float> linear_rise(const std::vector<float>& energy) {
  std::vector<float> rise(energy.size());
  float previous = 0.0f;
  for (size_t l = 0; l < energy.size(); ++l) {
    rise[l] = std::max(0.0f, energy[l] - previous);
    previous = energy[l];
  }
  return rise;
}

// The positive steps of log(1 + e / floor), scaled to a mean of 1.
std::vector<float> log_rise(const std::vector<float>& energy) {
  double mean = 0.0;
  for (const float e : energy) mean += e;
  mean /= static_cast<double>(std::max<size_t>(1, energy.size()));
  std::vector<float> rise(energy.size(), 0.0f);
  if (!(mean > 0.0)) return rise;
  const double scale = 1.0 / (kLogFloorShareOfMean * mean);
  double previous = 0.0;
  double sum = 0.0;
  for (size_t l = 0; l < energy.size(); ++l) {
    const double level = std::log1p(scale * energy[l]);
    rise[l] = static_cast<float>(std::max(0.0, level - previous));
    sum += rise[l];
    previous = level;
  }
  if (sum > 0.0) {
    const auto to_unit_mean = static_cast<float>(static_cast<double>(energy.size()) / sum);
    for (float& r : rise) r *= to_unit_mean;
  }
  return rise;
}

}  // namespace

OnsetEnvelopes onset_envelopes(const DecodedAudio& audio, size_t hop_frames, size_t hop_count) {
  const float low_c = one_pole_coefficient(kKickCutoffHz, audio.sample_rate);
  const float high_c = one_pole_coefficient(kHighCutoffHz, audio.sample_rate);
  std::vector<float> low_energy(hop_count);
  std::vector<float> high_energy(hop_count);
  const float* left = audio.left.data();
  const float* right = audio.right.data();
  float low = 0.0f;
  // Two one-pole high-passes in a row (x minus its low-pass, twice): 12 dB an octave keeps the
  // kicks' and the bass's energy out of the snare band.
  float lp1 = 0.0f;
  float lp2 = 0.0f;
  for (size_t l = 0; l < hop_count; ++l) {
    float low_sum = 0.0f;
    float high_sum = 0.0f;
    const size_t begin = l * hop_frames;
    for (size_t i = begin; i < begin + hop_frames; ++i) {
      float x = (left[i] + right[i]) * 0.5f;
      if (!(x - x == 0.0f)) x = 0.0f;  // a sample that is not finite would poison every filter state after it
      low = low * low_c + x * (1.0f - low_c);
      low_sum += low * low;
      lp1 = lp1 * high_c + x * (1.0f - high_c);
      const float h1 = x - lp1;
      lp2 = lp2 * high_c + h1 * (1.0f - high_c);
      const float h2 = h1 - lp2;
      high_sum += h2 * h2;
    }
    low_energy[l] = low_sum / static_cast<float>(hop_frames);
    high_energy[l] = high_sum / static_cast<float>(hop_frames);
  }

  OnsetEnvelopes envelopes;
  envelopes.kick_rise = linear_rise(low_energy);
  envelopes.low = log_rise(low_energy);
  envelopes.high = log_rise(high_energy);
  envelopes.snare_energy = std::move(high_energy);
  return envelopes;
}

HopSpan busiest_span(const std::vector<float>& onsets, size_t length) {
  constexpr size_t kStep = 100;
  length = std::min(length, onsets.size());
  double sum = 0.0;
  for (size_t l = 0; l < length; ++l) sum += onsets[l];
  HopSpan best{0, length};
  double best_sum = sum;
  for (size_t begin = 0; begin + kStep + length <= onsets.size(); begin += kStep) {
    for (size_t l = begin; l < begin + kStep; ++l) sum += onsets[l + length] - onsets[l];
    if (sum > best_sum) {
      best_sum = sum;
      best = HopSpan{begin + kStep, begin + kStep + length};
    }
  }
  return best;
}

}  // namespace qv
