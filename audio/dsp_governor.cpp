/*
 * Turns render times into a load percentage and switches a flag on streaks of high or low
 * readings, so one spike or lull changes nothing.
 */
#include "audio/dsp_governor.h"

#include <algorithm>
#include <limits>

namespace qv {
namespace {
uint16_t saturating_increment(uint16_t v) { return v == std::numeric_limits<uint16_t>::max() ? v : v + 1; }
}  // namespace

void DspGovernor::update(float load_percent) {
  if (load_percent > 70.0f) {
    // Tested before the increment, so the third high reading finds 2 here and engages.
    if (over_count > 1) engaged = true;
    over_count = saturating_increment(over_count);
    under_count = 0;
  } else if (load_percent < 45.0f) {
    under_count = saturating_increment(under_count);
    over_count = 0;
    if (under_count > 59) engaged = false;
  } else {
    // From 45 to 70 inclusive both streaks break, while engaged keeps its value.
    over_count = 0;
    under_count = 0;
  }
}

float render_load_percent(int64_t elapsed_us, uint64_t frames, uint32_t sample_rate) {
  const double elapsed = std::max<int64_t>(elapsed_us, 0);
  const double duration_us = std::max(1.0, static_cast<double>(frames) * 1e6 / std::max<uint32_t>(sample_rate, 1));
  return static_cast<float>(std::min(100.0, elapsed / duration_us * 100.0));
}

}  // namespace qv
