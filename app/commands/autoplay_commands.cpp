// The autoplay drive's command: one question to the holder record per call.
#include "app/commands/autoplay_commands.h"

#include "app/command_args.h"

namespace qv::cmd {

CommandAnswer autoplay_drive(const CommandContext& ctx, std::string page, std::string ask) {
  if (page.empty() || page.size() > 64) {
    return CommandAnswer::error(arg::argument_error("page", "autoplay_drive", "expected 1 to 64 characters"));
  }
  // Has no starting value: each branch sets it or returns, so a new ask needs its own branch here.
  // Matching is exact, so "Beat" is refused.
  AutoplayDrive::Ask kind;
  if (ask == "beat") {
    kind = AutoplayDrive::Ask::Beat;
  } else if (ask == "handed") {
    kind = AutoplayDrive::Ask::Handed;
  } else if (ask == "takeover") {
    kind = AutoplayDrive::Ask::Takeover;
  } else if (ask == "release") {
    kind = AutoplayDrive::Ask::Release;
  } else {
    return CommandAnswer::error(arg::argument_error("ask", "autoplay_drive", "expected beat, handed, takeover or release"));
  }
  // Reached only with a valid page and ask, so a refused call never touches the shared record.
  // State is dereferenced untested, so the row must be one that takes AppState.
  const bool driving = ctx.state->autoplay_drive.ask(page, kind);
  return CommandAnswer::json(driving ? R"({"driving":true})" : R"({"driving":false})");
}

}  // namespace qv::cmd
