// `search_tracks`: the library list of the front end. A task on the runtime; the search and
// the writing of its answer run on the blocking pool.
#pragma once

#include "app/command_context.h"
#include "common/records/track_search_filter.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The tracks with their cues and harmonic tiers, as a JSON array.
boost::asio::awaitable<CommandAnswer> search_tracks(CommandContext ctx, TrackSearchFilter filter);

}  // namespace qv::cmd
