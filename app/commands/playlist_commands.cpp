// Playlist commands: the library does the file and track work; here are the dialogs' fixed
// settings and the answers' JSON. The store commands touch only files, never the database.
#include "app/commands/playlist_commands.h"

#include <filesystem>
#include <system_error>

#include "app/background_analysis.h"
#include "common/records/playlist_entry_resolution.h"
#include "common/records/playlist_summary.h"
#include "common/records/track_list_answer.h"
#include "library/playlist_resolution.h"
#include "library/playlist_store.h"
#include "library/text_normalise.h"

namespace qv::cmd {
namespace {

namespace fs = std::filesystem;

// Serves saved playlists in two ways: by id from the library's playlists folder, and through file
// dialogs at a path the user picks. The store commands run directly on the caller's thread, while
// resolving entries and showing dialogs happen in closures awaited on the blocking pool, since a
// dialog holds its thread until the user is done. Payloads leave through payload_answer and chosen
// paths through path_answer. A cancelled dialog gives null, not an error. Resolving entries may
// also import tracks, whose analysis is then queued in the background.
const std::vector<DialogFilter>& playlist_filter() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid on every pool thread.
  static const std::vector<DialogFilter> filters{{"Quorvane Playlist", {"qvpl", "json"}}};
  return filters;
}

CommandAnswer payload_answer(const SavedPlaylistPayload& payload) {
  std::string out;
  serialize_saved_playlist_payload(payload, out);
  return CommandAnswer::json(std::move(out));
}

// A path as JSON text; bytes that are not UTF-8 become U+FFFD.
CommandAnswer path_answer(const fs::path& path) {
  std::string out;
  json::Writer(out).string(path.string());
  return CommandAnswer::json(std::move(out));
}

// The one chosen path, or none when the user cancelled (or no dialog service exists).
std::optional<fs::path> show_dialog(const CommandContext& ctx, const DialogRequest& request) {
  const std::shared_ptr<DialogService>& dialogs = ctx.app.dialogs();
  DialogAnswer chosen = dialogs ? dialogs->show(request) : std::nullopt;
  // An empty list counts as a cancel too, which keeps front() below from reading an element that
  // does not exist.
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

DialogRequest folder_request(const std::optional<std::string>& default_path, const std::optional<std::string>& title) {
  DialogRequest request;
  request.kind = DialogKind::PickFolder;
  // Only an absent title gets the default; an empty one that was sent is used as it is.
  request.title = title ? *title : "Select Music Base Folder";
  if (default_path) {
    // Trimming comes before the emptiness test, so a default path of blanks only sets no start
    // folder.
    const fs::path start(trim_white_space(*default_path));
    std::error_code ec;
    // Only a path the file system reports on; anything else leaves the dialog its own choice.
    if (!start.empty() && start.native().find('\0') == std::string::npos) {
      (void)fs::status(start, ec);
      // The status call reports failure through ec instead of throwing, so an unusable default
      // path costs only the start folder: the dialog still opens.
      if (!ec) request.start_folder = start;
    }
  }
  return request;
}

}  // namespace

Result<SavedPlaylistPayload> read_playlist_argument(const json::Value& v) {
  return read_saved_playlist_payload(json::Source::Value, v);
}

CommandAnswer list_saved_playlists(const CommandContext& ctx) {
  // The qv:: is needed here: inside qv::cmd the plain name finds this command first and hides the
  // library's function.
  Result<std::vector<PlaylistSummary>> summaries = qv::list_saved_playlists(library_playlists_dir(*ctx.library));
  if (!summaries) return CommandAnswer::error(summaries.error());
  std::string out;
  json::append_list(out, *summaries, serialize_saved_playlist_summary);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer save_internal_playlist(const CommandContext& ctx, SavedPlaylistPayload playlist) {
  Result<PlaylistSummary> summary = qv::save_internal_playlist(library_playlists_dir(*ctx.library), playlist);
  if (!summary) return CommandAnswer::error(summary.error());
  std::string out;
  serialize_saved_playlist_summary(*summary, out);
  return CommandAnswer::json(std::move(out));
}

CommandAnswer load_internal_playlist(const CommandContext& ctx, std::string id) {
  Result<SavedPlaylistPayload> payload = qv::load_internal_playlist(library_playlists_dir(*ctx.library), id);
  return payload ? payload_answer(*payload) : CommandAnswer::error(payload.error());
}

CommandAnswer delete_internal_playlist(const CommandContext& ctx, std::string id) {
  Status deleted = qv::delete_internal_playlist(library_playlists_dir(*ctx.library), id);
  return deleted ? CommandAnswer::null() : CommandAnswer::error(deleted.error());
}

boost::asio::awaitable<CommandAnswer> resolve_playlist_entries(CommandContext ctx, std::vector<SavedPlaylistEntry> entries,
                                                               std::string base_folder) {
  // The closure owns the entries and the base folder, because it runs on another thread after the
  // command's arguments have been moved from.
  auto resolve = [ctx, entries = std::move(entries), base_folder = std::move(base_folder)] {
    PlaylistResolution resolved =
        library_resolve_playlist_entries(*ctx.library, entries, base_folder, kAnswerBudgetBytes);
    // Queueing comes before the size check below; the other way round, an answer that is too large
    // would return early and leave the imported tracks without their analysis.
    if (!resolved.jobs.empty()) {
      // A worker that cannot start leaves the tracks with their placeholders; the answer stands.
      // What was imported before the budget ran out is in the library and is analysed too.
      (void)queue_background_analysis(ctx.app, ctx.engine->dsp_governor, ctx.library, std::move(resolved.jobs));
    }
    // Tested before any JSON is written, so a result already known to be too large costs no
    // serialising. The second test, on the finished text, catches what only the escapes push over
    // the budget.
    if (resolved.too_large) return CommandAnswer::error(answer_too_large_message);
    std::string out;
    json::append_list(out, resolved.results, serialize_playlist_entry_resolution);
    // Escapes come on top of the least size the resolution counted.
    if (out.size() > kAnswerBudgetBytes) return CommandAnswer::error(answer_too_large_message);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(resolve));
}

boost::asio::awaitable<CommandAnswer> pick_folder_dialog(CommandContext ctx, std::optional<std::string> default_path,
                                                         std::optional<std::string> title) {
  auto pick = [ctx, default_path = std::move(default_path), title = std::move(title)] {
    std::optional<fs::path> chosen = show_dialog(ctx, folder_request(default_path, title));
    // Null tells the page that the user cancelled; a chosen folder arrives as a JSON string.
    return chosen ? path_answer(*chosen) : CommandAnswer::null();
  };
  co_return co_await ctx.blocking(std::move(pick));
}

boost::asio::awaitable<CommandAnswer> open_playlist_dialog(CommandContext ctx) {
  auto open = [ctx] {
    DialogRequest request;
    request.kind = DialogKind::OpenFile;
    request.title = "Open Quorvane Autoplay Playlist";
    request.filters = playlist_filter();
    // The assignment above copied the shared list, so this entry is added to this request alone
    // and the export dialog does not offer it.
    request.filters.push_back({"All Files", {"*"}});
    std::optional<fs::path> chosen = show_dialog(ctx, request);
    if (!chosen) return CommandAnswer::null();
    Result<std::string> text = read_playlist_text(*chosen);
    if (!text) return CommandAnswer::error(text.error());
    // The text is parsed and written out again instead of being passed through, so the page gets
    // the same JSON shape as from load_internal_playlist. A read error keeps its own text; only a
    // parse error gets the "Invalid playlist file" prefix.
    Result<SavedPlaylistPayload> payload = deserialize_saved_playlist_payload(*text);
    if (!payload) return CommandAnswer::error("Invalid playlist file: " + payload.error());
    return payload_answer(*payload);
  };
  co_return co_await ctx.blocking(std::move(open));
}

boost::asio::awaitable<CommandAnswer> export_playlist_dialog(CommandContext ctx, SavedPlaylistPayload playlist) {
  auto save = [ctx, playlist = std::move(playlist)] {
    DialogRequest request;
    request.kind = DialogKind::SaveFile;
    request.title = "Export Quorvane Autoplay Playlist";
    // Only a proposal: the file is written to whatever path the dialog returns.
    request.proposed_name = playlist_file_name(playlist.name);
    request.filters = playlist_filter();
    std::optional<fs::path> chosen = show_dialog(ctx, request);
    if (!chosen) return CommandAnswer::null();
    // Nothing is written before a path has been chosen, so a cancelled export leaves no file
    // behind. On success the answer is that path, so the page can show where the playlist went.
    Status written = write_playlist_file(*chosen, playlist);
    return written ? path_answer(*chosen) : CommandAnswer::error(written.error());
  };
  co_return co_await ctx.blocking(std::move(save));
}

}  // namespace qv::cmd
