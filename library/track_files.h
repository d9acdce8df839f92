// A track's LRC lyrics file as the front end asks for it: the whole file as text. Run on the
// blocking pool; takes no lock and uses the path as given. (The waveform cache file, the other
// side file, is read by the analysis side, which owns its format.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

// Lyrics of a whole set fit many times over; a larger file (or /dev/zero) is refused unread.
inline constexpr uint64_t kLyricsMaxBytes = 4ull * 1024 * 1024;

inline constexpr const char* invalid_utf8_message = "stream did not contain valid UTF-8";

// The lyrics file's text; "" for an empty path without touching the file system. Only a regular
// file of at most kLyricsMaxBytes is read (bounded_file_read.h).
Result<std::string> read_lyrics_lrc(std::string_view path);

}  // namespace qv
