// The session checkpoint commands: save, read and dismiss the single crash-recovery record.
// In order on the blocking pool.
#pragma once

#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// Sent once, when the record stops being the previous run's (this run's first save, or a
// dismiss): every page drops its restore offer, whichever page chose.
inline constexpr const char* kSessionOfferClosedEvent = "quorvane://session-offer-closed";

// Stores the payload text unchanged with the current Unix second; null.
CommandAnswer save_session_checkpoint(const CommandContext& ctx, std::string payload_json, bool was_clean_exit);
// {"updated_at_unix":…,"was_clean_exit":…,"payload_json":"…","saved_this_run":…}, or null when
// none is stored.
CommandAnswer get_session_checkpoint(const CommandContext& ctx);
// Null, also when there is nothing to dismiss.
CommandAnswer dismiss_session_checkpoint(const CommandContext& ctx);

}  // namespace qv::cmd
