// The analysis digest of a track: SHA-256 of its path text, which names its waveform cache
// file. Any thread; no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

// 64 lower-case hex digits of the SHA-256 of `key` (the track's path text as UTF-8).
Result<std::string> file_hash_sha256(std::string_view key);

// "{first 24 digits of the digest}.qvwf"
std::string waveform_file_name(std::string_view file_hash_sha256);

// A path as UTF-8 text, with U+FFFD for every byte sequence that is not valid UTF-8.
std::string path_text(const std::filesystem::path& path);

}  // namespace qv
