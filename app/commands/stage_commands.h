// Commands of the stage window, the second top-level window for a projector or a TV that shows
// the page's stage view: `toggle_stage_window`, `close_stage_window`, `set_stage_fullscreen`
// (tasks on the async runtime that reach the window on the event loop) and
// `is_stage_window_open` (event loop). Whether the window exists is asked of the window host
// each time; these commands keep no state.
#pragma once

#include <string_view>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

inline constexpr std::string_view kStageWindowLabel = "stage-projector";
inline constexpr std::string_view kStageClosedEvent = "quorvane://stage-closed";

// true when it opened the window, false when it closed it (and told every page); the window
// host's message when the window cannot be created.
boost::asio::awaitable<CommandAnswer> toggle_stage_window(CommandContext ctx);
// null, always; tells every page only when there was a window to close.
boost::asio::awaitable<CommandAnswer> close_stage_window(CommandContext ctx);
// null, also without a stage window; the window host's message when it refuses.
boost::asio::awaitable<CommandAnswer> set_stage_fullscreen(CommandContext ctx, bool fullscreen);
CommandAnswer is_stage_window_open(const CommandContext& ctx);

}  // namespace qv::cmd
