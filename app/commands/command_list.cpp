// The command table: every command the pages can invoke, one row each, in the order of the
// areas that own them. A new command is registered by adding its row here (see
// app/command_row.h for the row's parts) and its work beside the other commands of its area.
#include "app/command_table.h"
#include "app/commands/startup_commands.h"
#include "app/commands/telemetry_commands.h"

namespace qv {

const CommandTable& command_table() {
  static const CommandTable table({
      // Start-up
      sync_row("get_init_progress", args(), needs(), get_init_progress),
      // Telemetry
      sync_row("get_telemetry_bytes", args(), needs(gate::engine_or(telemetry_zero_bytes())), get_telemetry_bytes),
  });
  return table;
}

}  // namespace qv
