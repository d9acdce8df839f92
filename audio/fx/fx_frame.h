// One stereo frame as the FX effects pass it from slot to slot. Audio thread only.
#pragma once

namespace qv {

struct FxFrame {
  float left = 0.0f;
  float right = 0.0f;
};

}  // namespace qv
