// The DSP load governor: the render measures its load at every telemetry publish and engages
// the governor after three publishes in a row above 70 %, releasing it after sixty in a row
// below 45 %. Background work reads the shared flag and holds back while it is set.
#pragma once

#include <cstdint>

namespace qv {

struct DspGovernor {
  uint16_t over_count = 0;   // saturating
  uint16_t under_count = 0;  // saturating
  bool engaged = false;

  void update(float load_percent);
};

// Render time over the buffer's duration, in percent, capped at 100. A clock that went
// backwards counts as 0; the duration is at least 1 µs.
float render_load_percent(int64_t elapsed_us, uint64_t frames, uint32_t sample_rate);

}  // namespace qv
