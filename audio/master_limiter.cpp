// Master limiter processing: audio thread, one block per render call, allocation-free.
#include "audio/master_limiter.h"

#include <algorithm>
#include <cmath>

#include "common/float_util.h"

namespace qv {
namespace {

// Keeps the divisions finite when the peak is 0.
constexpr float kTiny = 1e-12f;

}  // namespace

size_t master_limiter_lookahead_frames(uint32_t sample_rate) {
  // ceil(15 × rate / 10000) in whole numbers: 0.0015 × 48000 is 72 exactly, with no float
  // rounding that could tip the ceiling to 73.
  const uint64_t frames = (uint64_t{15} * sample_rate + 9999) / 10000;
  return std::max<size_t>(16, frames);
}

MasterLimiter master_limiter_new(uint32_t sample_rate) {
  MasterLimiter lim;
  lim.length_frames = master_limiter_lookahead_frames(sample_rate);
  lim.delay_left.assign(lim.length_frames, 0.0f);
  lim.delay_right.assign(lim.length_frames, 0.0f);
  lim.peaks.assign(lim.length_frames, 0.0f);
  const double rate = sample_rate > 0 ? sample_rate : 1;
  lim.release_coefficient = static_cast<float>(std::exp(-1.0 / (0.08 * rate)));
  return lim;
}

void master_limiter_reset(MasterLimiter& lim) {
  std::fill(lim.delay_left.begin(), lim.delay_left.end(), 0.0f);
  std::fill(lim.delay_right.begin(), lim.delay_right.end(), 0.0f);
  std::fill(lim.peaks.begin(), lim.peaks.end(), 0.0f);
  lim.write_position = 0;
  lim.gain = 1.0f;
  lim.gain_reduction_db = 0.0f;
}

void master_limiter_process(MasterLimiter& lim, bool enabled, float* left, float* right, size_t frames) {
  if (!enabled || lim.length_frames == 0) {
    lim.gain_reduction_db = 0.0f;
    return;
  }
  const size_t n = lim.length_frames;
  const float ceiling = lim.ceiling;
  // The gain moves a quarter look-ahead's share per frame, so most of a cut is in place
  // before the peak that caused it leaves the line.
  const float attack = std::min(1.0f, 1.0f / std::max(static_cast<float>(n) * 0.25f, 1.0f));
  const float release = lim.release_coefficient;
  float applied = 1.0f;

  for (size_t k = 0; k < frames; ++k) {
    const float in_left = finite_or(left[k], 0.0f);
    const float in_right = finite_or(right[k], 0.0f);
    const size_t wp = lim.write_position;
    const float out_left = lim.delay_left[wp];
    const float out_right = lim.delay_right[wp];
    lim.delay_left[wp] = in_left;
    lim.delay_right[wp] = in_right;
    lim.peaks[wp] = std::max(std::fabs(in_left), std::fabs(in_right));
    lim.write_position = wp + 1 == n ? 0 : wp + 1;

    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, lim.peaks[i]);

    const float target = peak > ceiling ? ceiling / (peak + kTiny) : 1.0f;
    if (target < lim.gain) {
      lim.gain += (target - lim.gain) * attack;
    } else {
      lim.gain = target * (1.0f - release) + lim.gain * release;
    }
    // The frame leaving now may be louder than the gain has caught up with: cap it outright.
    const float safety = ceiling / (std::max(std::fabs(out_left), std::fabs(out_right)) + kTiny);
    applied = std::min(lim.gain, safety);
    // d × (ceiling / |d|) can round one step above the ceiling; the clamp keeps the promise exact.
    left[k] = std::clamp(out_left * applied, -ceiling, ceiling);
    right[k] = std::clamp(out_right * applied, -ceiling, ceiling);
  }
  if (frames > 0) lim.gain_reduction_db = applied < 0.999f ? 20.0f * std::log10(applied) : 0.0f;
}

}  // namespace qv
