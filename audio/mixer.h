// Per-call mixer arithmetic of the render: crossfader side gains and curve, deck sides, the
// fusion values each deck's tone stage applies, and the headphone mix. Pure functions, used
// on the audio thread and by the sandbox command.
#pragma once

#include <cstdint>

#include "audio/deck/deck_tone.h"
#include "audio/param_block.h"

namespace qv {

enum class CrossfaderSide : uint8_t { A, B, Through };

struct CrossfaderGains {
  float t = 0.5f;  // travel from 0 (side A) to 1 (side B)
  float a = 1.0f;
  float b = 1.0f;
  float of(CrossfaderSide side) const { return side == CrossfaderSide::A ? a : side == CrossfaderSide::B ? b : 1.0f; }
};

// From `CrossfaderPos` (-1..1) and `CrossfaderCurve` (0 constant power .. 1 sharp cut).
CrossfaderGains crossfader_gains(float position, float curve);

// `CrossfaderAssign` clamped to 0..255 and truncated: 0 is A, 2 is B, anything else through.
CrossfaderSide crossfader_side(float assign);

// From `CrossfaderFusionEnabled` (rounded half away from zero), the deck's side and the travel t.
DeckFusion fusion_values(float fusion_mode, CrossfaderSide side, float t);

}  // namespace qv
