// get_telemetry_bytes: the newest engine snapshot as 392 raw bytes. Event loop thread.
#pragma once

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv {

// The answer while the engine slot is empty: 392 zero bytes.
CommandAnswer telemetry_zero_bytes();

CommandAnswer get_telemetry_bytes(const CommandContext& ctx);

}  // namespace qv
