// Commands of start-up: reading the progress record. Event loop thread.
#pragma once

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv {

// The current progress record as JSON; works at any time, also before any component is ready.
CommandAnswer get_init_progress(const CommandContext& ctx);

}  // namespace qv
