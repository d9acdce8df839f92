// `verify_crate_for_gig`: the gig check of a crate or the whole library. A task on the runtime;
// the check runs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The GigCrateReport; when the check analysed a track, every page hears
// `quorvane://library-updated` first.
boost::asio::awaitable<CommandAnswer> verify_crate_for_gig(CommandContext ctx, std::optional<int64_t> crate_id);

}  // namespace qv::cmd
