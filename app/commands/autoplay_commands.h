// Which page drives autoplay (app/autoplay_drive.h). Event loop thread.
#pragma once

#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// `page` (a page's own id, 1 to 64 characters) asks "beat", "handed", "takeover" or "release"; answers
// {"driving":bool}.
CommandAnswer autoplay_drive(const CommandContext& ctx, std::string page, std::string ask);

}  // namespace qv::cmd
