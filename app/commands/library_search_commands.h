// `search_tracks`: the library list of the front end, and `count_library_tracks`: how many
// tracks the whole library holds, whatever the list shows. Tasks on the runtime; the reads
// and the writing of their answers run on the blocking pool.
#pragma once

#include "app/command_context.h"
#include "common/records/track_search_filter.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The tracks with their cues and harmonic tiers, as a JSON array.
boost::asio::awaitable<CommandAnswer> search_tracks(CommandContext ctx, TrackSearchFilter filter);

// The number of tracks in the library, as a JSON number.
boost::asio::awaitable<CommandAnswer> count_library_tracks(CommandContext ctx);

}  // namespace qv::cmd
