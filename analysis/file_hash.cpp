// The digest identifies the path, not the content: the same file under another path gets
// another digest, and a file replaced in place keeps its own.
#include "analysis/file_hash.h"

#include "common/json.h"
#include "common/sha256.h"

namespace qv {

Result<std::string> file_hash_sha256(std::string_view key) { return sha256_hex(key); }

std::string waveform_file_name(std::string_view file_hash_sha256) {
  return std::string(file_hash_sha256.substr(0, 24)) + ".qvwf";
}

std::string path_text(const std::filesystem::path& path) { return json::to_valid_utf8(path.native()); }

}  // namespace qv
