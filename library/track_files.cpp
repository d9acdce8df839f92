// The lyrics file read whole, with the file system's own error texts.
#include "library/track_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.h"

namespace qv {
namespace {

// Reads until end of file, so a file that changes size while it is read is still read whole.
Status read_whole_file(std::string_view path, std::string& out) {
  const std::string name(path);
  // open() would stop at an embedded NUL and read another file.
  if (name.find('\0') != std::string::npos) return make_error(std::strerror(EINVAL));
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    out.reserve(static_cast<size_t>(info.st_size));
  }
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return make_error(std::strerror(err));
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return {};
}

}  // namespace

Result<std::string> read_lyrics_lrc(std::string_view path) {
  if (path.empty()) return std::string();
  std::string text;
  if (Status s = read_whole_file(path, text); !s) return std::move(s).take_error();
  if (!json::is_valid_utf8(text)) return make_error(invalid_utf8_message);
  return text;
}

}  // namespace qv
