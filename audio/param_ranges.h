// The values each parameter can take, so that a command never stores one the engine cannot
// use (a pitch slider of 3.4e38 made a playback ratio of 2.7e37). Any thread; no state.
#pragma once

#include <algorithm>

#include "audio/param_block.h"

namespace qv {

// Inclusive limits of one parameter's values.
struct ParamRange {
  float low;
  float high;
  // The value limited to the range; a NaN (never from a command, which reads JSON) gives `low`.
  float clamp(float value) const { return value >= low ? std::min(value, high) : low; }
};

ParamRange global_param_range(GlobalParam p);
ParamRange deck_param_range(DeckParam p);
ParamRange fx_param_range(FxParam p);

}  // namespace qv
