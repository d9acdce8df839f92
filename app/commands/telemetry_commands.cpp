/*
 * Answers telemetry as raw bytes, not JSON: a snapshot copied from the engine, or a zero-filled
 * block that needs no engine.
 */
#include "app/commands/telemetry_commands.h"

#include "audio/rezore.h"

namespace qv {

CommandAnswer telemetry_zero_bytes() { return CommandAnswer::bytes(std::string(kTelemetrySnapshotBytes, '\0')); }

CommandAnswer get_telemetry_bytes(const CommandContext& ctx) {
  const TelemetryBytes bytes = rezore_read_telemetry(*ctx.engine);
  return CommandAnswer::bytes(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qv
