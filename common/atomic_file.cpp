// Temporary file, write, fsync, rename, and an fsync of the folder so the rename lasts; and
// the removal of temporary files that a crashed process left.
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

constexpr std::string_view kTempMarker = ".quorvane-tmp-";
constexpr size_t kNonceDigits = 16;

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A random number of this process's run, in every temporary name it makes: a file that only
// looks like one of ours (a user's "Set.qvpl.tmp-2024-05") never carries it.
const std::string& process_nonce() {
  static const std::string nonce = [] {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
      bits = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char text[kNonceDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return std::string(text);
  }();
  return nonce;
}

// Unique within the process and across processes writing the same folder:
// "<final name>.quorvane-tmp-<pid>-<n>-<16 hex digits>".
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  // relaxed: only uniqueness matters.
  const unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
  std::filesystem::path tmp = path;
  tmp += std::string(kTempMarker) + std::to_string(::getpid()) + "-" + std::to_string(n) + "-" + process_nonce();
  return tmp;
}

// The writer's process id when `name` is exactly a temporary name of temp_path_for.
std::optional<std::string_view> temp_name_pid(std::string_view name) {
  const size_t marker = name.rfind(kTempMarker);
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  const std::string_view rest = name.substr(marker + kTempMarker.size());
  const size_t first = rest.find('-');
  const size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view nonce = rest.substr(second + 1);
  const bool hex = nonce.size() == kNonceDigits && nonce.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  if (!all_digits(rest.substr(0, first)) || !all_digits(rest.substr(first + 1, second - first - 1)) || !hex) {
    return std::nullopt;
  }
  return rest.substr(0, first);
}

}  // namespace

size_t remove_atomic_write_leftovers(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const std::string own_pid = std::to_string(::getpid());
  size_t removed = 0;
  std::error_code ec;
  // A folder that cannot be read is skipped: what it holds stays for a later start.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> pid = temp_name_pid(name);
    if (!pid || *pid == own_pid) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path, std::filesystem::path temp, int fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      failed_errno_(other.failed_errno_) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& path, FileAccess access) {
  std::filesystem::path tmp = temp_path_for(path);
  // The mode is set at creation: a secret is never readable by others, not even for a moment.
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return make_error(errno_text(errno));
  return AtomicFileWriter(path, std::move(tmp), fd);
}

void AtomicFileWriter::discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
  fd_ = -1;
}

Status AtomicFileWriter::write(std::span<const unsigned char> bytes) {
  if (failed_errno_ != 0) return make_error(errno_text(failed_errno_));
  if (fd_ < 0) return make_error(errno_text(EBADF));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_errno_ = errno;
      return make_error(errno_text(failed_errno_));
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

Status AtomicFileWriter::commit() {
  if (fd_ < 0) return make_error(errno_text(EBADF));
  if (failed_errno_ != 0) {
    discard();
    return make_error(errno_text(failed_errno_));
  }
  if (::fsync(fd_) != 0) {
    const int err = errno;
    discard();
    return make_error(errno_text(err));
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    return make_error(errno_text(err));
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    return make_error(errno_text(err));
  }
  // Make the rename itself durable; a failure here does not undo a completed write.
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status write_file_atomic(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                         FileAccess access) {
  Result<AtomicFileWriter> writer = AtomicFileWriter::create(path, access);
  if (!writer) return std::move(writer).take_error();
  if (Status written = writer->write(bytes); !written) return written;
  return writer->commit();
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view text, FileAccess access) {
  return write_file_atomic(
      path, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()), access);
}

}  // namespace qv
