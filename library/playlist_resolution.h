// Finding a saved playlist's entries again on this computer: through the entry's path relative
// to a music base folder, else through its original absolute path, then taking the file's
// track from the library or quick-importing it. Runs on the blocking pool; each quick import
// holds the library's lock only for its own entry.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/playlist_entry_resolution.h"
#include "common/records/saved_playlist.h"
#include "library/track_import.h"
#include "library/track_library.h"

namespace qv {

// The trimmed base followed by the pieces of `rel` between slashes and backslashes, each trimmed;
// empty pieces, "." and ".." are dropped, so the path never leaves the base folder. None when the
// base or `rel` is blank.
std::optional<std::filesystem::path> join_relative_path(std::string_view base, std::string_view rel);

struct EntryLookup {
  std::optional<std::filesystem::path> found;  // an existing non-folder (links followed)
  std::string attempted_path;  // the found path; else the joined path, the original path as written, or file_name
};

EntryLookup resolve_playlist_entry(std::string_view base, const SavedPlaylistEntry& entry);

struct PlaylistResolution {
  std::vector<PlaylistEntryResolution> results;  // one per entry, in order
  std::vector<AnalysisJob> jobs;                 // tracks found that still need their analysis
  // The results' answer would pass the limit: resolving stopped there, and `results` holds
  // only the entries before that point (their files imported, their jobs listed).
  bool too_large = false;
};

// Resolves each entry and quick-imports each found file (a file the import refuses, or whose
// import fails, counts as not found, with the found path as the attempted one). Stops as soon
// as the results' least answer size passes `answer_limit`, before their memory grows further.
PlaylistResolution library_resolve_playlist_entries(TrackLibrary& library, std::span<const SavedPlaylistEntry> entries,
                                                    std::string_view base, size_t answer_limit);

}  // namespace qv
