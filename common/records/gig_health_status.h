// GigHealthStatus: the health panel's summary of power, audio output, DSP load, booth lock and
// controllers, with its warning texts; and its compact JSON writer. Event loop thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct GigHealthStatus {
  bool on_ac_power = true;
  uint8_t battery_percent = 100;
  bool audio_stream_healthy = true;
  bool audio_fallback_active = false;
  bool dsp_governor_active = false;
  bool booth_lock_active = false;
  uint64_t connected_controllers = 0;
  std::vector<std::string> warnings;  // in the panel's order; empty when all is well
};

// Its eight keys in field order, no other.
void serialize_gig_health_status(const GigHealthStatus& status, std::string& out);

}  // namespace qv
