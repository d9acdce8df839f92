// The deck's three-band isolator EQ: nine second-order sections in f64 that split the signal
// at 250 Hz and 4000 Hz into bands whose unity-gain sum is an all-pass (flat in level).
// Prepare with eq_bank_init (also on a rate change, keeping states); process on the audio thread.
#pragma once

#include <array>

namespace qv {

struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  std::array<double, 2> s1{};  // per channel
  std::array<double, 2> s2{};

  // Transposed direct form II, both channels at once (two independent chains the processor
  // can overlap): y = b0·x + s1; s1 = b1·x − a1·y + s2; s2 = b2·x − a2·y.
  void process_stereo(double& left, double& right) {
    const double yl = b0 * left + s1[0];
    const double yr = b0 * right + s1[1];
    s1[0] = b1 * left - a1 * yl + s2[0];
    s1[1] = b1 * right - a1 * yr + s2[1];
    s2[0] = b2 * left - a2 * yl;
    s2[1] = b2 * right - a2 * yr;
    left = yl;
    right = yr;
  }
  void reset() {
    s1 = {};
    s2 = {};
  }
};

// Section order: low-pass 250 ×2, all-pass 4000, high-pass 250 ×2, low-pass 4000 ×2,
// high-pass 4000 ×2.
struct EqBank {
  std::array<Biquad, 9> sections{};
  double sample_rate = 0.0;
  float smoothing = 0.0f;  // one-pole coefficient, 5 ms
  float low_gain = 1.0f;   // smoothed band gains
  float mid_gain = 1.0f;
  float high_gain = 1.0f;
};

// Coefficients and smoothing for the rate; filter states are kept.
void eq_bank_init(EqBank& eq, double sample_rate);
// Filter states to 0 and band gains to 1 (a new track).
void eq_bank_reset(EqBank& eq);

struct EqBands {
  double low = 0.0, mid = 0.0, high = 0.0;
};
// Splits a stereo sample into its three bands per channel. A band that turns out not finite
// resets that channel's states and reads 0, so one bad value cannot silence the deck for good.
struct EqStereoBands {
  EqBands left, right;
};
EqStereoBands eq_bank_split(EqBank& eq, float left, float right);

// The one-pole smoothing every deck value uses: v moves towards target with coefficient k.
inline float smooth_towards(float v, float target, float k) { return target * (1.0f - k) + v * k; }

}  // namespace qv
