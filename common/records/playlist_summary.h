// PlaylistSummary: one saved playlist of the internal playlist folder as the listing shows it,
// and its compact JSON writer. Built by the library; written on the answering thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace qv {

struct PlaylistSummary {
  std::string id;  // the stem of the playlist's file name
  std::string name;
  std::string base_folder;
  std::string saved_at;
  uint64_t track_count = 0;  // entries in the playlist
};

// Appends the summary as one compact JSON object.
void serialize_saved_playlist_summary(const PlaylistSummary& summary, std::string& out);
void write_playlist_summary(json::Writer& writer, const PlaylistSummary& summary);

}  // namespace qv
