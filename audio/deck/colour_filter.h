// The deck's one-knob colour filter: left of centre a low-pass, right of centre a high-pass,
// a zero-delay state-variable filter in f64. Bypassed (bit for bit) near the centre, where its
// states only decay. Audio thread; the coefficients are recomputed only when the knob moves.
#pragma once

#include <array>
#include <limits>

namespace qv {

struct ColourFilter {
  std::array<double, 2> s1{};  // integrator states per channel
  std::array<double, 2> s2{};
  double q = 1.25;
  float smoothing = 0.0f;   // one-pole coefficient, 5 ms
  float value = 0.0f;       // smoothed knob position, -1..1
  double sample_rate = 0.0;
  // Coefficients for `cached_value` at `sample_rate`; a NaN cached value means none yet.
  float cached_value = std::numeric_limits<float>::quiet_NaN();
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

// Smoothing and rate; the states are kept.
void colour_filter_init(ColourFilter& f, double sample_rate);
// States and value to 0 (a new track).
void colour_filter_reset(ColourFilter& f);

// Moves the smoothed value towards `target` (-1..1) and filters one stereo frame in place.
void colour_filter_process(ColourFilter& f, float target, float& left, float& right);

// Cutoff in Hz for a smoothed value c with |c| >= 0.02, clamped into 18 Hz .. 0.45 × rate.
double colour_filter_cutoff_hz(float c, double sample_rate);

}  // namespace qv
