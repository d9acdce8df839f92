// The controller commands: the controller list, MIDI port refresh, mapping rules, MIDI learn
// and the QuorScript console. All run at once on the event loop.
#pragma once

#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

CommandAnswer list_hardware_controllers(const CommandContext& ctx);
CommandAnswer refresh_midi_ports(const CommandContext& ctx);
CommandAnswer get_midi_mappings(const CommandContext& ctx);
CommandAnswer get_last_learned_midi(const CommandContext& ctx);
CommandAnswer bind_last_learned_midi(const CommandContext& ctx, std::string script, bool is_continuous);
CommandAnswer run_quorscript(const CommandContext& ctx, std::string script);

}  // namespace qv::cmd
