// A track's two side files as the front end asks for them: the waveform cache file as raw
// bytes and the LRC lyrics as text. Run on the blocking pool; they take no lock and use the
// path as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv {

inline constexpr const char* invalid_qvwf_message = "Invalid QVWF waveform cache file";
inline constexpr const char* invalid_utf8_message = "stream did not contain valid UTF-8";

// The whole waveform cache file, unchanged, once it is at least a header long and starts with
// the magic "QVWF". (The analysis side owns the cache format; this is only the check the
// command needs before it hands the bytes on.)
Result<std::vector<uint8_t>> read_qvwf_file(std::string_view path);

// The lyrics file's text; "" for an empty path without touching the file system.
Result<std::string> read_lyrics_lrc(std::string_view path);

}  // namespace qv
