// Writer of PlaylistSummary: its five keys in field order. Runs on the answering thread.
#include "common/records/playlist_summary.h"

namespace qv {

void write_playlist_summary(json::Writer& w, const PlaylistSummary& summary) {
  w.begin_object();
  w.field("id", summary.id);
  w.field("name", summary.name);
  w.field("base_folder", summary.base_folder);
  w.field("saved_at", summary.saved_at);
  w.field("track_count", summary.track_count);
  w.end_object();
}

void serialize_saved_playlist_summary(const PlaylistSummary& summary, std::string& out) {
  json::Writer w(out);
  write_playlist_summary(w, summary);
}

}  // namespace qv
