// get_init_progress: copies the record under its mutex and answers its JSON form.
#include "app/commands/startup_commands.h"

namespace qv {

CommandAnswer get_init_progress(const CommandContext& ctx) {
  return CommandAnswer::json(serialize_init_progress(ctx.state->init_progress()));
}

}  // namespace qv
