// Entry resolution. Paths from a playlist are outside input: a relative path is joined piece by
// piece so that it stays under the base folder, and a path holding a NUL byte (which the system
// would cut short) is never looked up.
#include "library/playlist_resolution.h"

#include <system_error>
#include <variant>

#include "library/text_normalise.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool is_existing_file(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

std::optional<fs::path> join_relative_path(std::string_view base, std::string_view rel) {
  const std::string_view trimmed_base = trim_white_space(base);
  if (trimmed_base.empty() || trim_white_space(rel).empty()) return std::nullopt;
  fs::path path(trimmed_base);
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view piece = trim_white_space(rel.substr(start, end - start));
    if (!piece.empty() && piece != "." && piece != "..") path /= piece;
    start = end + 1;
  }
  return path;
}

EntryLookup resolve_playlist_entry(std::string_view base, const SavedPlaylistEntry& entry) {
  EntryLookup lookup;
  bool attempted = false;
  if (entry.relative_path) {
    if (std::optional<fs::path> joined = join_relative_path(base, *entry.relative_path)) {
      lookup.attempted_path = joined->string();
      attempted = true;
      if (is_existing_file(*joined)) {
        lookup.found = std::move(*joined);
        return lookup;
      }
    }
  }
  const std::string_view original = trim_white_space(entry.original_path);
  if (!original.empty()) {
    fs::path path(original);
    if (is_existing_file(path)) {
      lookup.attempted_path = path.string();
      lookup.found = std::move(path);
      return lookup;
    }
    if (!attempted) {
      lookup.attempted_path = entry.original_path;
      attempted = true;
    }
  }
  if (!attempted) lookup.attempted_path = entry.file_name;
  return lookup;
}

PlaylistResolution library_resolve_playlist_entries(TrackLibrary& library, std::span<const SavedPlaylistEntry> entries,
                                                    std::string_view base, size_t answer_limit) {
  PlaylistResolution out;
  size_t least_bytes = 1;  // "[" and "]", less the comma the first result does not take
  for (const SavedPlaylistEntry& entry : entries) {
    EntryLookup lookup = resolve_playlist_entry(base, entry);
    PlaylistEntryResolution result{false, std::move(lookup.attempted_path), std::nullopt, entry};
    if (lookup.found) {
      ImportOutcome outcome = library_import_track_quick(library, *lookup.found);
      if (auto* imported = std::get_if<ImportImported>(&outcome)) {
        if (imported->flag) out.jobs.push_back(AnalysisJob{imported->track.id, *lookup.found});
        result.found = true;
        result.track = std::move(imported->track);
      }
      // Skipped or failed: not found, the error text dropped.
    }
    least_bytes += playlist_entry_resolution_least_size(result) + 1;
    if (least_bytes > answer_limit) {
      out.too_large = true;
      break;
    }
    out.results.push_back(std::move(result));
  }
  return out;
}

}  // namespace qv
