// Writer of PlaylistEntryResolution; the nested track and entry go through their own writers.
#include "common/records/playlist_entry_resolution.h"

#include "common/records/track_list_answer.h"

namespace qv {
namespace {

// A resolution with nothing in it: not found, no track, every text empty, no relative path.
size_t bare_resolution_size() {
  static const size_t size = [] {
    std::string out;
    serialize_playlist_entry_resolution(PlaylistEntryResolution{}, out);
    return out.size();
  }();
  return size;
}

constexpr size_t kNullBytes = 4;   // "null", replaced by a text or a track
constexpr size_t kQuoteBytes = 2;  // around a text that replaces null

}  // namespace

size_t playlist_entry_resolution_least_size(const PlaylistEntryResolution& r) {
  const SavedPlaylistEntry& e = r.entry;
  size_t bytes = bare_resolution_size() - (r.found ? 1 : 0);  // "true" is one shorter than "false"
  bytes += r.attempted_path.size() + e.original_path.size() + e.file_name.size() + e.title.size() +
           e.artist.size() + e.album.size() + e.genre.size() + e.camelot_key.size();
  if (e.relative_path) bytes += e.relative_path->size() + kQuoteBytes - kNullBytes;
  if (r.track) bytes += track_record_least_size(*r.track) - kNullBytes;
  return bytes;
}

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
