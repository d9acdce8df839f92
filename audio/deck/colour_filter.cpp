// The colour filter (audio thread for processing).
#include "audio/deck/colour_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/deck/eq_bank.h"

namespace qv {

void colour_filter_init(ColourFilter& f, double sample_rate) {
  f.sample_rate = sample_rate;
  // Per-sample decay with a 5 ms time constant: about 0.9958 at 48000 Hz.
  f.smoothing = static_cast<float>(std::exp(-1.0 / (0.005 * sample_rate)));
  // NaN equals nothing, so the first sample processed outside the centre zone computes the
  // coefficients.
  f.cached_value = std::numeric_limits<float>::quiet_NaN();
}

void colour_filter_reset(ColourFilter& f) {
  f.s1 = {};
  f.s2 = {};
  f.value = 0.0f;
}

double colour_filter_cutoff_hz(float c, double sample_rate) {
  const double cd = c;
  // Exponential sweeps: -1 gives 45 Hz, rising towards 20000 Hz near 0; above 0 it runs from 20 Hz
  // to 12000 Hz at 1. The cap at 0.45 of the rate keeps the tangent in colour_filter_process away
  // from its pole at half the rate.
  const double hz = cd < 0.0 ? 45.0 * std::pow(20000.0 / 45.0, cd + 1.0)
                             : 20.0 * std::pow(600.0, std::min(cd, 1.0));
  return std::min(std::max(hz, 18.0), std::max(0.45 * sample_rate, 18.0));
}

void colour_filter_process(ColourFilter& f, float target, float& left, float& right) {
  f.value = smooth_towards(f.value, target, f.smoothing);
  const float c = f.value;
  // Around the centre the samples pass unchanged while the state fades by 1 % each, so little old
  // signal remains when the filter engages again.
  if (std::abs(c) < 0.02f) {
    for (int ch = 0; ch < 2; ++ch) {
      f.s1[ch] *= 0.99;
      f.s2[ch] *= 0.99;
    }
    return;
  }
  if (!(c == f.cached_value)) {
    const double g = std::tan(std::numbers::pi * colour_filter_cutoff_hz(c, f.sample_rate) / f.sample_rate);
    const double k = 1.0 / f.q;
    f.a1 = 1.0 / (1.0 + g * (g + k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
    f.cached_value = c;
  }
  const double k = 1.0 / f.q;
  float* io[2] = {&left, &right};
  for (int ch = 0; ch < 2; ++ch) {
    const double x = *io[ch];
    const double u3 = x - f.s2[ch];
    const double u1 = f.a1 * f.s1[ch] + f.a2 * u3;
    const double u2 = f.s2[ch] + f.a2 * f.s1[ch] + f.a3 * u3;
    f.s1[ch] = 2.0 * u1 - f.s1[ch];
    f.s2[ch] = 2.0 * u2 - f.s2[ch];
    // Below the centre the low-pass output is taken; above it, the high-pass, which is the input
    // less the band and low parts.
    const double y = c < 0.0f ? u2 : x - k * u1 - u2;
    // A non-finite state would feed itself into every later sample, so this channel restarts from
    // silence.
    if (!std::isfinite(y) || !std::isfinite(f.s1[ch]) || !std::isfinite(f.s2[ch])) {
      f.s1[ch] = 0.0;
      f.s2[ch] = 0.0;
      *io[ch] = 0.0f;
    } else {
      *io[ch] = static_cast<float>(y);
    }
  }
}

}  // namespace qv
