// Writer of GigHealthStatus.
#include "common/records/gig_health_status.h"

#include "common/json.h"

namespace qv {

void serialize_gig_health_status(const GigHealthStatus& status, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  // Key order follows the struct's field order. Each field is written whatever its value, so a
  // default status also gives all eight keys.
  w.field("on_ac_power", status.on_ac_power);
  w.field("battery_percent", status.battery_percent);
  w.field("audio_stream_healthy", status.audio_stream_healthy);
  w.field("audio_fallback_active", status.audio_fallback_active);
  w.field("dsp_governor_active", status.dsp_governor_active);
  w.field("booth_lock_active", status.booth_lock_active);
  w.field("connected_controllers", status.connected_controllers);
  // Warnings keep the order of the vector, and none at all gives "warnings":[] instead of dropping
  // the key.
  w.key("warnings");
  w.begin_array();
  for (const std::string& warning : status.warnings) w.string(warning);
  w.end_array();
  w.end_object();
}

}  // namespace qv
