// Files the program writes are written beside their final name and renamed over it, so a
// crash or a full disk leaves either the old file or the new one, never half of one.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.h"

namespace qv {

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to disk and renames
// it to `path`. On failure the temporary file is removed and `path` is untouched.
Status write_file_atomic(const std::filesystem::path& path, std::span<const unsigned char> bytes);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text);

}  // namespace qv
