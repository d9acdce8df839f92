// PlaylistEntryResolution: what the library found for one entry of a playlist, one element of
// the answer of the playlist resolution, and its compact JSON writer. Written on the task
// that resolves the entries.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/records/saved_playlist.h"
#include "common/records/track_record.h"

namespace qv {

struct PlaylistEntryResolution {
  bool found = false;
  std::string attempted_path;
  std::optional<TrackRecord> track;  // the matched track; none exactly when not found
  SavedPlaylistEntry entry;          // as handed in
};

// The fewest bytes the resolution takes in an answer: its keys and punctuation, its texts as
// they are (escapes only add to them) and its track at that track's least size.
size_t playlist_entry_resolution_least_size(const PlaylistEntryResolution& resolution);

// Appends the resolution as one compact JSON object: found, attempted_path, track (a
// TrackRecord or null) and entry.
void serialize_playlist_entry_resolution(const PlaylistEntryResolution& resolution, std::string& out);
void write_playlist_entry_resolution(json::Writer& writer, const PlaylistEntryResolution& resolution);

}  // namespace qv
