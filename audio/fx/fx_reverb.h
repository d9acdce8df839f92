// "Hall Reverb": four damped combs in parallel, then two all-passes in series, per channel.
// One frame at a time on the deck's own reverb state; audio thread only.
#pragma once

#include "audio/fx/fx_deck_state.h"
#include "audio/fx/fx_frame.h"

namespace qv {

// Returns the comb's oldest sample and feeds the input back through a one-pole damping store.
inline float fx_comb(FxRing& comb, float& store, float feedback, float input) {
  float& cell = comb.at_position();
  const float out = cell;
  store = out * 0.75f + store * 0.25f;
  cell = store * feedback + input;
  comb.advance();
  return out;
}

inline float fx_all_pass(FxRing& ring, float input) {
  float& cell = ring.at_position();
  const float buffered = cell;
  cell = input + buffered * 0.5f;
  ring.advance();
  return buffered - input;
}

// `feedback` is 0.72 + 0.23 × amount, `wet` 0.35 + 0.45 × amount.
inline void fx_reverb(FxDeckState& s, float feedback, float wet, FxFrame& x) {
  const float input = (x.left + x.right) * 0.25f;
  float sum_left = 0.0f;
  float sum_right = 0.0f;
  for (size_t i = 0; i < kFxCombCount; ++i) {
    sum_left += fx_comb(s.combs_left[i], s.comb_store_left[i], feedback, input);
  }
  for (size_t i = 0; i < kFxCombCount; ++i) {
    sum_right += fx_comb(s.combs_right[i], s.comb_store_right[i], feedback, input);
  }
  float left = sum_left;
  float right = sum_right;
  for (size_t i = 0; i < kFxAllPassCount; ++i) left = fx_all_pass(s.all_pass_left[i], left);
  for (size_t i = 0; i < kFxAllPassCount; ++i) right = fx_all_pass(s.all_pass_right[i], right);
  x.left = 0.7f * x.left + wet * left;
  x.right = 0.7f * x.right + wet * right;
}

}  // namespace qv
