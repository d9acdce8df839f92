// A track's LRC lyrics file as the front end asks for it: the whole file as text. Run on the
// blocking pool; takes no lock and uses the path as given. (The waveform cache file, the other
// side file, is read by the analysis side, which owns its format.)
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

inline constexpr const char* invalid_utf8_message = "stream did not contain valid UTF-8";

// The lyrics file's text; "" for an empty path without touching the file system.
Result<std::string> read_lyrics_lrc(std::string_view path);

}  // namespace qv
