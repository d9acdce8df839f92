// .qvstem reader and writer: header, then five blocks of interleaved halves, each block the
// stem as it is kept in memory, moved with one read or write call.
#include "stems/stem_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/huge_pages.h"
#include "common/little_endian.h"

namespace qv {
namespace {

static_assert(std::endian::native == std::endian::little, "stems are kept in the file's byte order");

constexpr std::array<uint8_t, 4> kMagic{'Q', 'V', 'S', 'T'};
constexpr const char* kShortRead = "failed to fill whole buffer";

std::string errno_text(int err) { return std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `size` bytes or fails with the short-read text or the system's text.
Status read_exact(int fd, void* into, size_t size) {
  auto* at = static_cast<uint8_t*>(into);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, at + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    if (n == 0) return make_error(kShortRead);
    done += static_cast<size_t>(n);
  }
  return {};
}

template <class T>
T load_le(const uint8_t* at) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(at[i]) << (8 * i));
  return value;
}

// The file length the header promises, or nothing when it does not fit in 64 bits.
bool expected_length(uint64_t frames, uint64_t& out) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (frames > (kMax - kStemCacheHeaderBytes) / kStemCacheBytesPerFrame) return false;
  out = kStemCacheHeaderBytes + kStemCacheBytesPerFrame * frames;
  return true;
}

Result<Ref<StemSet>> read_opened(int fd) {
  // A device or pipe is never a cache file, and its length could not bound the frame count.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return make_error(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error("Not a regular file");

  std::array<uint8_t, kStemCacheHeaderBytes> header{};
  if (Status read = read_exact(fd, header.data(), header.size()); !read) return std::move(read).take_error();
  if (!std::equal(kMagic.begin(), kMagic.end(), header.begin())) return make_error("Invalid QVSTEM magic");

  const uint32_t sample_rate = load_le<uint32_t>(header.data() + 4);
  const uint64_t frames = load_le<uint64_t>(header.data() + 8);
  const bool model_flag = header[16] == 1;

  // The frame count sizes five stems: check it against the file before allocating anything.
  uint64_t needed = 0;
  if (!expected_length(frames, needed)) return make_error(kShortRead);
  if (static_cast<uint64_t>(info.st_size) < needed) return make_error(kShortRead);

  auto set = make_ref<StemSet>();
  set->frames = frames;
  set->sample_rate = sample_rate;
  set->model_flag = model_flag;
  // Each block is the stem as the deck keeps it: read straight into place.
  const size_t n = static_cast<size_t>(frames);
  for (StemChannelPair& stem : set->stems) {
    resize_on_huge_pages(stem.halves, 2 * n);
    if (Status read = read_exact(fd, stem.halves.data(), stem.halves.size() * sizeof(uint16_t)); !read) {
      return std::move(read).take_error();
    }
    stem.frames = frames;
    stem.sample_rate = sample_rate;
  }
  return set;
}

}  // namespace

Result<Ref<StemSet>> read_stem_cache(const std::filesystem::path& path) {
  // Non-blocking open: a FIFO put where a cache file belongs must not hang the stem thread.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return make_error(errno_text(errno));
  try {
    return read_opened(fd.get());
  } catch (const std::bad_alloc&) {
    return make_error("Not enough memory to read the stem cache file");
  }
}

Status write_stem_cache(const std::filesystem::path& path, const StemSet& stems) {
  const uint64_t frames = stems.frames;
  for (const StemChannelPair& stem : stems.stems) {
    if (stem.halves.size() / 2 < frames) return make_error("Stem set holds fewer samples than its frame count");
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
  }

  Result<AtomicFileWriter> writer = AtomicFileWriter::create(path);
  if (!writer) return std::move(writer).take_error();

  std::array<uint8_t, kStemCacheHeaderBytes> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  store_le(header.data() + 4, stems.sample_rate);
  store_le(header.data() + 8, frames);
  header[16] = stems.model_flag ? 1 : 0;
  if (Status written = writer->write(header); !written) return written;

  // The stems are kept as their blocks are stored: each is written as it is.
  const size_t bytes_per_stem = static_cast<size_t>(frames) * 2 * sizeof(uint16_t);
  for (const StemChannelPair& stem : stems.stems) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(stem.halves.data());
    if (Status written = writer->write({bytes, bytes_per_stem}); !written) return written;
  }
  return writer->commit();
}

}  // namespace qv
