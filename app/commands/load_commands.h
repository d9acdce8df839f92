// `load_track_to_deck`: a task of the async runtime that tests booth lock and hands the load
// to the pool for blocking work (app/deck_loading.h). The deck index and the three component
// gates have passed before it runs.
#pragma once

#include <cstdint>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// Answers the loaded track's record, the booth-lock refusal, or the load's error text.
boost::asio::awaitable<CommandAnswer> load_track_to_deck(CommandContext ctx, uint64_t deck, int64_t track_id);

}  // namespace qv::cmd
