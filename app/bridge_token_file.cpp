// Reading and writing the kept token. A file that anyone else could have written or read is
// not trusted: its token may be known, so a new one replaces it.
#include "app/bridge_token_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "platform/bridge_token.h"

namespace qv {
namespace {

constexpr size_t kTokenDigits = 32;

bool is_token(const std::string& text) {
  return text.size() == kTokenDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Not a link, owned by this user, and neither readable nor writable by anyone else.
bool private_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string kept_bridge_token(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / kBridgeTokenFileName;
  if (private_file(path)) {
    if (Result<std::string> kept = read_file_bounded(path, kTokenDigits + 1); kept && is_token(*kept)) return *kept;
  }
  std::string token = make_bridge_token();
  if (!token.empty()) (void)write_file_atomic(path, token, FileAccess::OwnerOnly);
  return token;
}

}  // namespace qv
