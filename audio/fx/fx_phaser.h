// "Phaser": four first-order all-pass stages per channel whose corner sweeps with the unit's
// LFO. One frame at a time on the deck's own stage states; audio thread only.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "audio/fx/fx_deck_state.h"
#include "audio/fx/fx_frame.h"

namespace qv {

inline float fx_phaser_chain(std::array<float, kFxPhaserStages>& states, float coefficient, float input) {
  float u = input;
  for (float& state : states) {
    const float y = coefficient * u + state;
    state = u - coefficient * y;
    u = y;
  }
  return u;
}

// `lfo_sine` is sin(2π × LFO phase) of this frame; the corner sweeps 220 Hz to 220 + 2800 × amount Hz.
inline void fx_phaser(FxDeckState& s, float amount, float sample_rate, float lfo_sine, FxFrame& x) {
  const float corner_hz = (lfo_sine * 0.5f + 0.5f) * 2800.0f * amount + 220.0f;
  const float t = std::tan(std::numbers::pi_v<float> * corner_hz / sample_rate);
  const float coefficient = (1.0f - t) / (1.0f + t);
  x.left = 0.6f * x.left + 0.6f * fx_phaser_chain(s.phaser_left, coefficient, x.left);
  x.right = 0.6f * x.right + 0.6f * fx_phaser_chain(s.phaser_right, coefficient, x.right);
}

}  // namespace qv
