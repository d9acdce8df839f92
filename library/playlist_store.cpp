// The playlist file store. Ids reach the file system only through the stem rule, so no id from
// a page can name a file outside the store folder.
#include "library/playlist_store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "common/atomic_file.h"
#include "common/json.h"
#include "library/text_normalise.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool kept_in_stem(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-';
}

PlaylistSummary summary_of(std::string id, const SavedPlaylistPayload& payload) {
  return PlaylistSummary{std::move(id), payload.name, payload.base_folder, payload.saved_at, payload.entries.size()};
}

// Most playlists are plain ASCII; the decoder runs only once a high byte shows up.
bool is_utf8_text(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return json::is_valid_utf8(text);
  }
  return true;
}

// A listed id names its file exactly: "Mix.v2" is Mix.v2.qvpl, not the Mix_v2.qvpl its stem
// would give. Any other id (a name typed for a playlist) goes through the stem rule. Only a
// single file-name component is taken as it is, so no id reaches outside the store.
fs::path id_path(const fs::path& dir, std::string_view id) {
  const bool plain_name = !id.empty() && id.find('/') == std::string_view::npos &&
                          id.find('\0') == std::string_view::npos;
  if (plain_name) {
    fs::path exact = dir / (std::string(id) + kPlaylistExtension);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  }
  return dir / playlist_file_name(id);
}

std::optional<std::string> stored_name(const fs::path& path);

// The id's file when the listing gives that id: a ".qvpl" file of exactly that name that reads as
// a playlist.
std::optional<fs::path> listed_file(const fs::path& dir, std::string_view id) {
  if (id.empty() || id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos ||
      !json::is_valid_utf8(id)) {
    return std::nullopt;
  }
  fs::path file = dir / (std::string(id) + kPlaylistExtension);
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec)) || !stored_name(file)) return std::nullopt;
  return file;
}

// The listing's id of a file: its name without ".qvpl". Files of other extensions, and names
// that are not UTF-8 text, have no id that load and delete would take back to them: none.
std::optional<std::string> listing_id(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string_view ext = kPlaylistExtension;
  if (name.size() <= ext.size() || !name.ends_with(ext)) return std::nullopt;
  std::string id = name.substr(0, name.size() - ext.size());
  if (!json::is_valid_utf8(id)) return std::nullopt;
  return id;
}

// The playlist name stored in a file, or none when it is not a readable playlist.
std::optional<std::string> stored_name(const fs::path& path) {
  Result<std::string> text = read_file_bounded(path, kPlaylistMaxBytes);
  if (!text) return std::nullopt;
  Result<SavedPlaylistPayload> payload = deserialize_saved_playlist_payload(*text);
  if (!payload) return std::nullopt;
  return std::move(payload->name);
}

// The id a save of `name` writes to: the file that already holds a playlist of exactly that
// name among "<stem>", "<stem> 2", "<stem> 3", ...; else the first of those names that is free.
// Names that share a stem ("Rock & Roll", "Rock / Roll") thus keep a file each, and a file
// that does not read as a playlist is never written over.
Result<std::string> save_id(const fs::path& dir, const std::string& name) {
  const std::string stem = playlist_file_stem(name);
  std::set<std::string> taken;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return make_error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(ec.message());
    std::optional<std::string> id = listing_id(it->path());
    if (!id || !id->starts_with(stem)) continue;
    const std::string_view rest = std::string_view(*id).substr(stem.size());
    const bool numbered = rest.size() >= 2 && rest[0] == ' ' && rest[1] != '0' &&
                          rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (!rest.empty() && !numbered) continue;
    if (stored_name(it->path()) == name) return std::move(*id);
    taken.insert(std::move(*id));
  }
  std::string id = stem;
  for (uint64_t n = 2; taken.contains(id); ++n) id = stem + " " + std::to_string(n);
  return id;
}

}  // namespace

fs::path library_playlists_dir(const TrackLibrary& library) { return library.data_dir() / "playlists"; }

std::string playlist_file_stem(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  std::string stem;
  stem.reserve(trimmed.size());
  for (size_t at = 0; at < trimmed.size();) {
    char32_t c = 0;
    const size_t length = decode_utf8(trimmed, at, c);
    if (length == 0) {
      stem += '_';
      ++at;
      continue;
    }
    stem += kept_in_stem(c) ? static_cast<char>(c) : '_';
    at += length;
  }
  return stem.empty() ? std::string("playlist") : stem;
}

std::string playlist_file_name(std::string_view name) { return playlist_file_stem(name) + kPlaylistExtension; }

std::string serialize_saved_playlist_payload_pretty(const SavedPlaylistPayload& payload) {
  std::string out;
  // About 400 bytes per pretty entry; one allocation for most playlists.
  out.reserve(256 + payload.entries.size() * 400);
  json::Writer writer(out, /*pretty=*/true);
  write_saved_playlist_payload(writer, payload);
  return out;
}

Result<SavedPlaylistPayload> deserialize_saved_playlist_payload(std::string_view text) {
  // Every occurrence of a key is kept so that a repeated one can be refused.
  Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
  if (!parsed) return std::move(parsed).take_error();
  return read_saved_playlist_payload(json::Source::Text, *parsed, json::Forms::ObjectOnly);
}

Result<std::string> read_playlist_text(const fs::path& path) {
  Result<std::string> text = read_file_bounded(path, kPlaylistMaxBytes);
  if (!text) return text;
  if (!is_utf8_text(*text)) return make_error("File is not valid UTF-8 text");
  return text;
}

Status write_playlist_file(const fs::path& path, const SavedPlaylistPayload& payload) {
  return write_file_atomic(path, serialize_saved_playlist_payload_pretty(payload));
}

Result<std::vector<PlaylistSummary>> list_saved_playlists(const fs::path& dir) {
  std::vector<PlaylistSummary> summaries;
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec) return summaries;  // no store folder yet

  fs::directory_iterator it(dir, ec);
  if (ec) return make_error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::file_status status = it->status(ec);
    if (ec || fs::is_directory(status)) continue;
    // The reader refuses bytes that are not UTF-8 on its own; the separate check of
    // read_playlist_text only words the message, which the listing drops.
    std::optional<std::string> id = listing_id(it->path());
    if (!id) continue;
    Result<std::string> text = read_file_bounded(it->path(), kPlaylistMaxBytes);
    if (!text) continue;
    Result<SavedPlaylistPayload> payload = deserialize_saved_playlist_payload(*text);
    if (!payload) continue;
    summaries.push_back(summary_of(std::move(*id), *payload));
  }
  // Byte order, greatest first; equal texts keep the folder's order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const PlaylistSummary& a, const PlaylistSummary& b) { return a.saved_at > b.saved_at; });
  return summaries;
}

Result<PlaylistSummary> save_internal_playlist(const fs::path& dir, const SavedPlaylistPayload& payload) {
  if (playlist_file_stem(payload.name).size() > kMaxPlaylistStemBytes) return make_error(kNameTooLong);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(ec.message());
  Result<std::string> id = save_id(dir, payload.name);
  if (!id) return std::move(id).take_error();
  Status written = write_playlist_file(dir / (*id + kPlaylistExtension), payload);
  if (!written) return std::move(written).take_error();
  return summary_of(std::move(*id), payload);
}

Result<SavedPlaylistPayload> load_internal_playlist(const fs::path& dir, std::string_view id) {
  Result<std::string> text = read_playlist_text(id_path(dir, id));
  if (!text) return std::move(text).take_error();
  return deserialize_saved_playlist_payload(*text);
}

Status delete_internal_playlist(const fs::path& dir, std::string_view id) {
  // Only what the user was shown as a playlist: an id that merely maps to a file ("Mix?" to
  // Mix_.qvpl) would delete another playlist.
  const std::optional<fs::path> path = listed_file(dir, id);
  if (!path) return {};
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return make_error(std::strerror(errno));
  return {};
}

}  // namespace qv
