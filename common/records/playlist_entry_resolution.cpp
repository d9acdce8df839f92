// Writer of PlaylistEntryResolution; the nested track and entry go through their own writers.
#include "common/records/playlist_entry_resolution.h"

namespace qv {

void write_playlist_entry_resolution(json::Writer& w, const PlaylistEntryResolution& r) {
  w.begin_object();
  w.field("found", r.found);
  w.field("attempted_path", r.attempted_path);
  w.key("track");
  if (r.track) {
    write_track_record(w, *r.track);
  } else {
    w.null();
  }
  w.key("entry");
  write_saved_playlist_entry(w, r.entry);
  w.end_object();
}

void serialize_playlist_entry_resolution(const PlaylistEntryResolution& resolution, std::string& out) {
  json::Writer w(out);
  write_playlist_entry_resolution(w, resolution);
}

}  // namespace qv
