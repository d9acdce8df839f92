// `get_deck_states`: which track each deck holds and where it stands, so that a page that
// connects (a reload, a second tab, a reconnect) shows what the decks really do. Event loop thread.
#pragma once

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// Four entries, deck 0 to 3: {"track": the TrackRecord of its last load or null,
// "playhead_frame": its position in the newest snapshot, "playing": its play flag there}.
CommandAnswer get_deck_states(const CommandContext& ctx);

}  // namespace qv::cmd
