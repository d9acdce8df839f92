// Coefficients and band split of the deck's isolator EQ (init off the audio thread or between
// buffers; split per frame on the audio thread).
#include "audio/deck/eq_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {
namespace {

enum class Shape { LowPass, HighPass, AllPass };

// Fills one second-order section. Clamping the corner ratio keeps w strictly between 0 and pi, so
// alpha is positive and a0 above 1; at 8000 Hz the 4000 Hz corner gives 0.5 and is held at 0.49.
void set_section(Biquad& s, Shape shape, double frequency_hz, double sample_rate) {
  const double w = 2.0 * std::numbers::pi * std::clamp(frequency_hz / sample_rate, 0.0001, 0.49);
  const double cw = std::cos(w);
  // A Q of 1/√2 makes each pass section a Butterworth; two in a row are 6 dB down at the corner.
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1.0 + alpha;
  double b0 = 0, b1 = 0, b2 = 0;
  const double a1 = -2.0 * cw;
  const double a2 = 1.0 - alpha;
  switch (shape) {
    case Shape::LowPass:
      b0 = b2 = (1.0 - cw) / 2.0;
      b1 = 1.0 - cw;
      break;
    case Shape::HighPass:
      b0 = b2 = (1.0 + cw) / 2.0;
      b1 = -(1.0 + cw);
      break;
    case Shape::AllPass:
      b0 = 1.0 - alpha;
      b1 = -2.0 * cw;
      b2 = 1.0 + alpha;
      break;
  }
  s.b0 = b0 / a0;
  s.b1 = b1 / a0;
  s.b2 = b2 / a0;
  s.a1 = a1 / a0;
  s.a2 = a2 / a0;
}

}  // namespace

void eq_bank_init(EqBank& eq, double sample_rate) {
  auto& s = eq.sections;
  set_section(s[0], Shape::LowPass, 250.0, sample_rate);
  set_section(s[1], Shape::LowPass, 250.0, sample_rate);
  // The low band skips the 4000 Hz split, so this all-pass gives it the phase shift that the split
  // leaves in mid plus high; without it the three bands would not sum flat.
  set_section(s[2], Shape::AllPass, 4000.0, sample_rate);
  set_section(s[3], Shape::HighPass, 250.0, sample_rate);
  set_section(s[4], Shape::HighPass, 250.0, sample_rate);
  set_section(s[5], Shape::LowPass, 4000.0, sample_rate);
  set_section(s[6], Shape::LowPass, 4000.0, sample_rate);
  set_section(s[7], Shape::HighPass, 4000.0, sample_rate);
  set_section(s[8], Shape::HighPass, 4000.0, sample_rate);
  eq.sample_rate = sample_rate;
  // At 48000 Hz, 5 ms is 240 frames, giving about 0.9958: after 240 frames some 37 % of a gain
  // step remains.
  eq.smoothing = static_cast<float>(std::exp(-1.0 / (0.005 * sample_rate)));
}

void eq_bank_reset(EqBank& eq) {
  for (Biquad& s : eq.sections) s.reset();
  eq.low_gain = eq.mid_gain = eq.high_gain = 1.0f;
}

EqBands eq_bank_split(EqBank& eq, int ch, float x) {
  auto& s = eq.sections;
  const double in = x;
  EqBands b;
  b.low = s[2].process(ch, s[1].process(ch, s[0].process(ch, in)));
  const double upper = s[4].process(ch, s[3].process(ch, in));
  b.mid = s[6].process(ch, s[5].process(ch, upper));
  b.high = s[8].process(ch, s[7].process(ch, upper));
  // The sections are recursive, so a NaN would circulate in their states for good. All nine are
  // cleared, but only for this channel; the other one plays on.
  if (!std::isfinite(b.low) || !std::isfinite(b.mid) || !std::isfinite(b.high)) {
    for (Biquad& section : s) {
      section.s1[ch] = 0.0;
      section.s2[ch] = 0.0;
    }
    return {};
  }
  return b;
}

}  // namespace qv
