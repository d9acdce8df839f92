/*
 * Computes, without keeping any state, the crossfader's travel t and its side gains, decodes a
 * deck's side, and derives that deck's fusion values from the side and t.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/float_util.h"

namespace qv {

CrossfaderGains crossfader_gains(float position, float curve) {
  CrossfaderGains g;
  const float t = std::clamp((std::clamp(position, -1.0f, 1.0f) + 1.0f) / 2.0f, 0.0f, 1.0f);
  const float c = std::clamp(curve, 0.0f, 1.0f);
  const float angle = t * std::numbers::pi_v<float> / 2.0f;
  g.t = t;
  // At curve 0.25 and t 0.5 each side gets 0.707 × 0.75 + 1 × 0.25 = 0.78; the sharp part falls
  // only in the last 0.02 of travel.
  g.a = std::cos(angle) * (1.0f - c) + std::min(1.0f, (1.0f - t) / 0.02f) * c;
  g.b = std::sin(angle) * (1.0f - c) + std::min(1.0f, t / 0.02f) * c;
  return g;
}

CrossfaderSide crossfader_side(float assign) {
  const uint8_t side = static_cast<uint8_t>(clamp_nan(assign, 0.0f, 255.0f));
  return side == 0 ? CrossfaderSide::A : side == 2 ? CrossfaderSide::B : CrossfaderSide::Through;
}

DeckFusion fusion_values(float fusion_mode, CrossfaderSide side, float t) {
  DeckFusion v;
  const float m = std::round(fusion_mode);
  // Written as a negation so that a NaN mode also returns the default values.
  if (!(m > 0.0f) || side == CrossfaderSide::Through) return v;
  const bool on_a = side == CrossfaderSide::A;
  // Side A falls from 1 at t 0.4 to 0 at 0.55 while side B rises from 0 at 0.45 to 1 at 0.6.
  v.bass_gain = std::clamp(on_a ? (0.55f - t) / 0.15f : (t - 0.45f) / 0.15f, 0.0f, 1.0f);
  if (m >= 2.0f) {
    v.vocal_gain = 1.0f - 0.5f * std::clamp(on_a ? (t - 0.3f) / 0.35f : (0.7f - t) / 0.35f, 0.0f, 1.0f);
    v.filter_offset = 0.3f * std::clamp(2.0f * (on_a ? t - 0.5f : 0.5f - t), 0.0f, 1.0f);
  }
  return v;
}

}  // namespace qv
