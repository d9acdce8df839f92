// Commands that read and correct library tracks: `get_tracks_by_ids` (a task whose lookups run
// on the blocking pool) and `update_track_metadata` (on the window event loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The tracks in the order of the ids, duplicates repeated, unknown ids left out.
boost::asio::awaitable<CommandAnswer> get_tracks_by_ids(CommandContext ctx, std::vector<int64_t> track_ids);

// Stores the trimmed tags, the clamped tempo and the upper-cased key, and answers the track
// read back with its cues. A tempo or key that is null (or not sent) leaves the stored one.
// Every page hears that the library changed, and of each deck that holds the track.
CommandAnswer update_track_metadata(const CommandContext& ctx, int64_t track_id, std::string title,
                                    std::string artist, std::string album, std::string genre,
                                    std::optional<double> bpm, std::optional<std::string> camelot_key);

}  // namespace qv::cmd
