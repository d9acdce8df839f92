// Import commands: the library does the import, the background analysis the rest; the answer
// is written on the pool as well, since a folder's worth of tracks is a long text. Every answer
// names the files that could not be read, so a page reports them where they were imported.
#include "app/commands/library_import_commands.h"

#include <filesystem>

#include "app/background_analysis.h"
#include "common/json.h"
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

// `,"key":["text",…]`
void append_texts(std::string& out, std::string_view key, const std::vector<std::string>& texts) {
  out += ",\"";
  out += key;
  out += "\":";
  json::append_list(out, texts, [](const std::string& text, std::string& to) { json::append_escaped(to, text); });
}

// {"tracks":[…],"unreadable":[…],"missing":[…],"already_in_library":n}, n of the tracks being
// rows the library held before, so a page can say what was new. The tracks are within the
// answer budget like every track list: a very large import is in the library even when its
// list is refused (the library-updated event brings it to the page).
CommandAnswer import_report(const Result<PathImportResult>& imported) {
  if (!imported) return CommandAnswer::error(imported.error());
  Result<std::string> tracks = write_track_list_answer(imported->tracks, kAnswerBudgetBytes);
  if (!tracks) return CommandAnswer::error(std::move(tracks).take_error().message);
  std::string out = "{\"tracks\":" + std::move(tracks).value();
  append_texts(out, "unreadable", imported->failed);
  append_texts(out, "missing", imported->missing);
  out += ",\"already_in_library\":" + std::to_string(imported->known) + '}';
  return CommandAnswer::json(std::move(out));
}

// Shows the dialog on this pool thread, then imports what it chose; nothing when cancelled.
CommandAnswer pick_and_import(const CommandContext& ctx, const DialogRequest& request) {
  const std::shared_ptr<DialogService>& dialogs = ctx.app.dialogs();
  DialogAnswer chosen = dialogs ? dialogs->show(request) : std::nullopt;
  if (!chosen) return import_report(PathImportResult{});
  return import_report(import_and_analyze_in_background(ctx.app, *ctx.engine, ctx.library, *chosen));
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
    std::string out = "{\"imported\":" + std::to_string(imported.inserted) +
                      ",\"already_in_library\":" + std::to_string(imported.known);
    append_texts(out, "unreadable", imported.failed);
    out += '}';
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(scan));
}

boost::asio::awaitable<CommandAnswer> import_audio_files(CommandContext ctx, std::vector<std::string> paths) {
  auto import = [ctx, paths = std::vector<fs::path>(paths.begin(), paths.end())] {
    return import_report(import_and_analyze_in_background(ctx.app, *ctx.engine, ctx.library, paths));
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
