// The telemetry emitter: the thread "quorvane-telemetry-emitter" sends the newest engine
// snapshot to every page as "quorvane://telemetry" every 8 ms, whether or not a new one was
// published, and carries the DSP governor flag over to the stems manager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app_handle.h"
#include "audio/telemetry_buffer.h"

namespace qv {

class AudioRezore;
class StemsManager;

inline constexpr const char* kTelemetryEvent = "quorvane://telemetry";

// The event payload: the 392 bytes as a JSON array of integers, no blanks.
std::string telemetry_payload_json(const TelemetryBytes& bytes);

// One pass: read the newest snapshot and emit it. `set_busy` receives the governor flag
// (the stems manager's busy flag once it exists; empty until then).
void telemetry_emitter_pass(const AppHandle& app, AudioRezore& engine, const std::function<void(bool)>& set_busy);

// Starts the detached emitter thread for the rest of the process; false when it cannot start.
// The thread keeps both components alive and copies the governor flag into the stems
// manager's busy flag on every pass (`stems` may be null: no copy then).
bool start_telemetry_emitter(const AppHandle& app, std::shared_ptr<AudioRezore> engine,
                             std::shared_ptr<StemsManager> stems);

}  // namespace qv
