// Saved playlist commands: the internal store (in order on the blocking pool: its files run to
// many megabytes and would hold up every page's parameter writes on the event loop), entry
// resolution and the folder, open and export dialogs (tasks whose work and dialogs run on the
// blocking pool, so the window thread stays free while a dialog is open).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_args.h"
#include "app/command_context.h"
#include "common/records/saved_playlist.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// A `SavedPlaylistPayload` argument, object or array form, read by the record's value rules.
Result<SavedPlaylistPayload> read_playlist_argument(const json::Value& v);
using PlaylistArg = arg::Arg<SavedPlaylistPayload, read_playlist_argument>;

CommandAnswer list_saved_playlists(const CommandContext& ctx);
CommandAnswer save_internal_playlist(const CommandContext& ctx, SavedPlaylistPayload playlist);
CommandAnswer load_internal_playlist(const CommandContext& ctx, std::string id);
CommandAnswer delete_internal_playlist(const CommandContext& ctx, std::string id);

// One resolution per entry; found files that still need analysis go to the playlist analysis thread.
boost::asio::awaitable<CommandAnswer> resolve_playlist_entries(CommandContext ctx, std::vector<SavedPlaylistEntry> entries,
                                                               std::string base_folder);

// The chosen folder's path, or null when cancelled.
boost::asio::awaitable<CommandAnswer> pick_folder_dialog(CommandContext ctx, std::optional<std::string> default_path,
                                                         std::optional<std::string> title);
// The chosen file's playlist, or null when cancelled.
boost::asio::awaitable<CommandAnswer> open_playlist_dialog(CommandContext ctx);
// The path written, or null when cancelled.
boost::asio::awaitable<CommandAnswer> export_playlist_dialog(CommandContext ctx, SavedPlaylistPayload playlist);

}  // namespace qv::cmd
