// Tags and audio facts of one file for the import: title, artist, album, genre and comment of
// the container's main tag, with duration, bitrate and sample rate. Blocks on file reads;
// runs on import threads (blocking pool, background analysis); keeps no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

struct TrackTags {
  std::string title;  // the file name without its extension when the tag has none
  std::string artist = "Unknown Artist";
  std::string album;
  std::string genre;
  std::string comment;
  double duration_sec = 0.0;
  uint32_t bitrate_kbps = 320;
  uint32_t sample_rate = 44100;
};

// The title a file gets without a tag: its name up to the last "." (the whole name when it has
// none, or when its only "." comes first); "Untitled" without a name or for a name that is not
// valid UTF-8.
std::string default_track_title(const std::filesystem::path& path);

// Never fails: an unreadable or untagged file gives the defaults. Each text is cut to at most
// 4096 bytes of UTF-8, at a character boundary. The tag read is the main one
// of the container (ID3v2 for MP3, AAC, WAV and AIFF; Vorbis comments for FLAC, Ogg and Opus;
// MP4 atoms for M4A), else the first tag the file holds.
TrackTags read_track_tags(const std::filesystem::path& path);

}  // namespace qv
