// Import commands: the library does the import, the background analysis the rest; the answer
// is written on the pool as well, since a folder's worth of tracks is a long text.
#include "app/commands/library_import_commands.h"

#include <filesystem>

#include "app/background_analysis.h"
#include "common/records/track_list_answer.h"
#include "common/records/track_record.h"
#include "library/track_import.h"

namespace qv::cmd {
namespace {

namespace fs = std::filesystem;

DialogRequest audio_files_dialog() {
  DialogRequest request;
  request.kind = DialogKind::OpenFiles;
  request.title = "Add Audio Files to Autoplay Playlist";
  request.filters = {{"Audio Files", {"mp3", "wav", "flac", "ogg", "m4a", "aac", "aiff", "aif", "opus"}},
                     {"All Files", {"*"}}};
  return request;
}

DialogRequest folder_dialog() {
  DialogRequest request;
  request.kind = DialogKind::PickFolder;
  request.title = "Add All Audio Files in Folder to Autoplay Playlist";
  return request;
}

// Within the answer budget like every track list: a very large import is in the library even
// when its list is refused (the library-updated event brings it to the page).
CommandAnswer track_list(const Result<std::vector<TrackRecord>>& tracks) {
  if (!tracks) return CommandAnswer::error(tracks.error());
  Result<std::string> text = write_track_list_answer(*tracks, kAnswerBudgetBytes);
  if (!text) return CommandAnswer::error(std::move(text).take_error().message);
  return CommandAnswer::json(std::move(text).value());
}

// Shows the dialog on this pool thread, then imports what it chose; [] when cancelled.
CommandAnswer pick_and_import(const CommandContext& ctx, const DialogRequest& request) {
  const std::shared_ptr<DialogService>& dialogs = ctx.app.dialogs();
  DialogAnswer chosen = dialogs ? dialogs->show(request) : std::nullopt;
  if (!chosen) return CommandAnswer::json("[]");
  return track_list(import_and_analyze_in_background(ctx.app, *ctx.engine, ctx.library, *chosen));
}

}  // namespace

boost::asio::awaitable<CommandAnswer> scan_music_folder(CommandContext ctx, std::string folder_path) {
  auto scan = [library = ctx.library, folder = fs::path(std::move(folder_path))] {
    // A mistyped path is an error to show, not an empty folder that imported nothing.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return CommandAnswer::error("Folder not found: " + printable_path(folder));
    const FolderImportResult imported = library_import_folder(*library, folder);
    log_import_failures(imported.failed);
    if (!imported.stopped.empty()) return CommandAnswer::error(imported.stopped);
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.field("imported", imported.inserted);
    writer.key("unreadable");
    writer.begin_array();
    for (const std::string& failure : imported.failed) writer.string(failure);
    writer.end_array();
    writer.end_object();
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(scan));
}

boost::asio::awaitable<CommandAnswer> import_audio_files(CommandContext ctx, std::vector<std::string> paths) {
  auto import = [ctx, paths = std::vector<fs::path>(paths.begin(), paths.end())] {
    return track_list(import_and_analyze_in_background(ctx.app, *ctx.engine, ctx.library, paths));
  };
  co_return co_await ctx.blocking(std::move(import));
}

boost::asio::awaitable<CommandAnswer> pick_and_import_audio_files(CommandContext ctx) {
  auto pick = [ctx] { return pick_and_import(ctx, audio_files_dialog()); };
  co_return co_await ctx.blocking(std::move(pick));
}

boost::asio::awaitable<CommandAnswer> pick_and_import_folder(CommandContext ctx) {
  auto pick = [ctx] { return pick_and_import(ctx, folder_dialog()); };
  co_return co_await ctx.blocking(std::move(pick));
}

}  // namespace qv::cmd
