// Checkpoint commands: the payload is never parsed here; it travels as a JSON string.
#include "app/commands/library_checkpoint_commands.h"

#include "library/session_checkpoint.h"

namespace qv::cmd {

namespace {

// The stored set is from now on this run's own (or gone): the previous run's is no longer there to
// restore, and every page that offers it drops the offer.
void close_restore_offer(const CommandContext& ctx) {
  // relaxed: one flag, read by itself; the event carries no data it would publish.
  if (!ctx.state->checkpoint_saved_this_run.exchange(true, std::memory_order_relaxed)) {
    ctx.app.emit(kSessionOfferClosedEvent, "null");
  }
}

}  // namespace

CommandAnswer save_session_checkpoint(const CommandContext& ctx, std::string payload_json, bool was_clean_exit) {
  Status saved = library_save_session_checkpoint(*ctx.library, payload_json, was_clean_exit);
  if (!saved) return CommandAnswer::error(saved.error());
  close_restore_offer(ctx);
  return CommandAnswer::null();
}

CommandAnswer get_session_checkpoint(const CommandContext& ctx) {
  Result<std::optional<SessionCheckpoint>> checkpoint = library_get_session_checkpoint(*ctx.library);
  if (!checkpoint) return CommandAnswer::error(checkpoint.error());
  if (!*checkpoint) return CommandAnswer::null();
  std::string out;
  json::Writer writer(out);
  // Whether a page of this run wrote it: only a set the previous run left is offered for restore,
  // never this run's own (a reloaded or closed tab is no stop of the program).
  write_session_checkpoint(writer, **checkpoint, ctx.state->checkpoint_saved_this_run.load(std::memory_order_relaxed));
  return CommandAnswer::json(std::move(out));
}

CommandAnswer dismiss_session_checkpoint(const CommandContext& ctx) {
  Status dismissed = library_dismiss_session_checkpoint(*ctx.library);
  if (!dismissed) return CommandAnswer::error(dismissed.error());
  close_restore_offer(ctx);
  return CommandAnswer::null();
}

}  // namespace qv::cmd
