// Mixer-wide actions of the pages: sandbox mode and the sampler pads. Event loop thread; each
// sends one engine command.
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "app/command_context.h"
#include "common/result.h"
#include "platform/command_answer.h"

namespace qv {

CommandAnswer set_sandbox_mode(const CommandContext& ctx, bool enabled);

// Fires pad `slot` (the engine ignores a slot above 15 and limits the velocity). The body is
// shared by everything that fires pads; it answers the engine gate's text itself when the
// engine is missing.
Status trigger_sampler_pad_body(const AppState& state, uint64_t slot, float velocity, bool looping);
CommandAnswer trigger_sampler_pad(const CommandContext& ctx, uint64_t slot, float velocity, bool looping);

}  // namespace qv
