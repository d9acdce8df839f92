// The crate commands. `list_crates` is a task whose query runs on the blocking pool; the other
// five run in order on the blocking pool, where a list of many ids holds up no other page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// Regular crates, then smart crates, each by id.
boost::asio::awaitable<CommandAnswer> list_crates(CommandContext ctx);

// The name loses surrounding white space; the answer is the crate read back.
CommandAnswer create_user_crate(const CommandContext& ctx, std::string name, std::string color_hex, bool is_smart,
                                std::string smart_rules_json);
CommandAnswer update_user_crate(const CommandContext& ctx, int64_t crate_id, std::string name,
                                std::string color_hex, std::string smart_rules_json);

// Null; an unknown id is no error.
CommandAnswer delete_user_crate(const CommandContext& ctx, int64_t crate_id);

// The number of tracks newly put into the crate; any failure leaves the crate as it was.
CommandAnswer add_tracks_to_crate(const CommandContext& ctx, int64_t crate_id, std::vector<int64_t> track_ids);

// Null, also for a track that is not in the crate.
CommandAnswer remove_track_from_crate(const CommandContext& ctx, int64_t crate_id, int64_t track_id);

}  // namespace qv::cmd
