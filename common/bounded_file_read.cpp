// Bounded reads of regular files through plain descriptors.
#include "common/bounded_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/own_files.h"

namespace qv {
namespace {

std::string errno_message(int err) { return std::strerror(err); }

std::string too_large_message(uint64_t max_bytes) { return "File is larger than the " + size_cap_text(max_bytes) + " limit"; }

}  // namespace

std::string size_cap_text(uint64_t bytes) {
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, FileOwner owner) {
  const std::string& name = path.native();
  // open() would stop at an embedded NUL and read another file.
  if (name.find('\0') != std::string::npos) return make_error(errno_message(EINVAL));
  int fd = -1;
  if (owner == FileOwner::ThisUser) {
    Result<int> own = open_own_file(path, O_RDONLY);
    if (!own) return std::move(own).take_error();
    fd = *own;
  } else {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not hold the thread. It has
    // no effect on reads of a regular file, the only kind let through below.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return make_error(errno_message(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return make_error(errno_message(err));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder keeps the file system's own text, as a read of it would give.
    if (S_ISDIR(info.st_mode)) return make_error(errno_message(EISDIR));
    return make_error("Not a regular file");
  }
  return RegularFile(fd, static_cast<uint64_t>(std::max<off_t>(info.st_size, 0)));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_at_open_(other.size_at_open_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_at_open_ = other.size_at_open_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<BoundedFile> BoundedFile::open(const std::filesystem::path& path, uint64_t max_bytes, FileOwner owner) {
  Result<RegularFile> file = RegularFile::open(path, owner);
  if (!file) return std::move(file).take_error();
  if (file->size_at_open() > max_bytes) return make_error(too_large_message(max_bytes));
  return BoundedFile(std::move(file).value(), max_bytes);
}

Result<size_t> BoundedFile::read_into(char* dst, size_t count) {
  // One byte past the cap is allowed in, so that a file that grew past it is noticed.
  const uint64_t allowed = max_bytes_ + 1 - std::min(read_bytes_, max_bytes_ + 1);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, allowed));
  size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::read(file_.fd(), dst + got, wanted - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_message(errno));
    }
    got += static_cast<size_t>(n);
  }
  read_bytes_ += got;
  return got;
}

Result<size_t> BoundedFile::read_some(std::string& out, size_t count) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(std::min<uint64_t>(count, max_bytes_ + 1)));
  Result<size_t> got = read_into(out.data() + start, out.size() - start);
  out.resize(start + (got ? *got : 0));
  return got;
}

Status BoundedFile::read_rest(std::string& out) {
  // The size at open sizes the first read; a file that changes while it is read is still read
  // to its end, up to the cap, in small steps that do not over-allocate.
  const uint64_t expected = size_at_open() > read_bytes_ ? size_at_open() - read_bytes_ : 0;
  if (expected > 0) {
    out.reserve(out.size() + static_cast<size_t>(expected));
    Result<size_t> got = read_some(out, static_cast<size_t>(expected));
    if (!got) return std::move(got).take_error();
  }
  char chunk[64 * 1024];
  for (;;) {
    Result<size_t> got = read_into(chunk, sizeof chunk);
    if (!got) return std::move(got).take_error();
    if (read_bytes_ > max_bytes_) return make_error(too_large_message(max_bytes_));
    if (*got == 0) return {};
    out.append(chunk, *got);
  }
}

Result<std::string> read_file_bounded(const std::filesystem::path& path, uint64_t max_bytes, FileOwner owner) {
  Result<BoundedFile> file = BoundedFile::open(path, max_bytes, owner);
  if (!file) return std::move(file).take_error();
  std::string bytes;
  if (Status s = file->read_rest(bytes); !s) return std::move(s).take_error();
  return bytes;
}

}  // namespace qv
