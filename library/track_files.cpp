// The lyrics file read whole (blocking pool), with the file system's own error texts.
#include "library/track_files.h"

#include <filesystem>

#include "common/bounded_file_read.h"
#include "common/json.h"

namespace qv {

Result<std::string> read_lyrics_lrc(std::string_view path) {
  if (path.empty()) return std::string();
  Result<std::string> text = read_file_bounded(std::filesystem::path(path), kLyricsMaxBytes);
  if (!text) return text;
  if (!json::is_valid_utf8(*text)) return make_error(invalid_utf8_message);
  return text;
}

}  // namespace qv
