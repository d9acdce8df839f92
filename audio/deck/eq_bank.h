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

  // Transposed direct form II.
  double process(int channel, double x) {
    const double y = b0 * x + s1[channel];
    s1[channel] = b1 * x - a1 * y + s2[channel];
    s2[channel] = b2 * x - a2 * y;
    return y;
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
// Splits one channel's sample into its three bands. A band that turns out not finite resets
// that channel's states and reads 0, so one bad value cannot silence the deck for good.
EqBands eq_bank_split(EqBank& eq, int channel, float x);

// The one-pole smoothing every deck value uses: v moves towards target with coefficient k.
inline float smooth_towards(float v, float target, float k) { return target * (1.0f - k) + v * k; }

}  // namespace qv
