// Booth lock and the gig health panel. Event loop thread.
#pragma once

#include "app/command_context.h"
#include "common/records/gig_health_status.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// Switches booth lock and the keep-awake request with it; answers `enabled`.
CommandAnswer set_booth_lock(const CommandContext& ctx, bool enabled);

// The health record; without an engine, the power values with every other member at its default.
GigHealthStatus gig_health_status(const AppState& state);
CommandAnswer get_gig_health_status(const CommandContext& ctx);

}  // namespace qv::cmd
