// "Trans Gate" and "Bitcrusher": the two effects that only scale or requantise the frame.
// The gate's state for a whole call is fixed (it follows the call's beat phase); the crusher
// keeps its held pair per deck. Audio thread only.
#pragma once

#include <cmath>

#include "audio/fx/fx_deck_state.h"
#include "audio/fx/fx_frame.h"

namespace qv {

// Open (gain 1) while the gate phase is below the duty (1 − amount) × 0.55 + 0.25, else 0.04.
inline float fx_gate_gain(float gate_phase, float amount) {
  const float duty = (1.0f - amount) * 0.55f + 0.25f;
  return gate_phase < duty ? 1.0f : 0.04f;
}

struct FxCrushPlan {
  float hold_frames = 1.0f;  // 28 × amount + 1
  float levels = 4096.0f;    // 2^(12 − 9 × amount)
};

inline FxCrushPlan fx_crush_plan(float amount) {
  return {28.0f * amount + 1.0f, std::exp2(12.0f - 9.0f * amount)};
}

// Takes a new pair every `hold_frames` frames, rounded to 1/levels steps (halves away from 0).
inline void fx_bitcrush(FxDeckState& s, const FxCrushPlan& p, FxFrame& x) {
  s.hold_frames += 1.0f;
  if (s.hold_frames >= p.hold_frames) {
    s.hold_frames -= p.hold_frames;
    s.held_left = std::round(x.left * p.levels) / p.levels;
    s.held_right = std::round(x.right * p.levels) / p.levels;
  }
  x.left = s.held_left;
  x.right = s.held_right;
}

}  // namespace qv
