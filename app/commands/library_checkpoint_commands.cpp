// Checkpoint commands: the payload is never parsed here; it travels as a JSON string.
#include "app/commands/library_checkpoint_commands.h"

#include "library/session_checkpoint.h"

namespace qv::cmd {

CommandAnswer save_session_checkpoint(const CommandContext& ctx, std::string payload_json, bool was_clean_exit) {
  Status saved = library_save_session_checkpoint(*ctx.library, payload_json, was_clean_exit);
  return saved ? CommandAnswer::null() : CommandAnswer::error(saved.error());
}

CommandAnswer get_session_checkpoint(const CommandContext& ctx) {
  Result<std::optional<SessionCheckpoint>> checkpoint = library_get_session_checkpoint(*ctx.library);
  if (!checkpoint) return CommandAnswer::error(checkpoint.error());
  if (!*checkpoint) return CommandAnswer::null();
  std::string out;
  json::Writer writer(out);
  write_session_checkpoint(writer, **checkpoint);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer dismiss_session_checkpoint(const CommandContext& ctx) {
  Status dismissed = library_dismiss_session_checkpoint(*ctx.library);
  return dismissed ? CommandAnswer::null() : CommandAnswer::error(dismissed.error());
}

}  // namespace qv::cmd
