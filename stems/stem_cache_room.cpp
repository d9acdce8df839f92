// statvfs for the disk's size and free room; the folder's .qvstem files by modification time
// for the cap. A file that cannot be looked at counts as not there.
#include "stems/stem_cache_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "stems/stem_cache.h"

namespace qv {
namespace {

struct DiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;  // what an unprivileged writer may still use
};

Result<DiskSpace> disk_space(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return make_error(std::strerror(errno));
  return DiskSpace{static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize, static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize};
}

uint64_t share_of(uint64_t total, double share) { return static_cast<uint64_t>(static_cast<double>(total) * share); }

// "820 MB" below a gigabyte, "1.1 GB" from there on: as a file manager shows free space.
std::string size_text(uint64_t bytes) {
  char text[32];
  if (bytes < 1000000000) {
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes / 1000000));
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

struct CacheFile {
  std::filesystem::path path;
  uint64_t bytes = 0;
  struct timespec used {};
};

std::vector<CacheFile> cache_files(const std::filesystem::path& folder) {
  std::vector<CacheFile> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".qvstem") continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({it->path(), static_cast<uint64_t>(st.st_size), st.st_mtim});
  }
  return files;
}

}  // namespace

Status stem_cache_room(const std::filesystem::path& folder, uint64_t bytes, const StemCacheLimits& limits) {
  Result<DiskSpace> space = disk_space(folder);
  if (!space) return std::move(space).take_error();
  const uint64_t keep_free = std::max(limits.min_free_bytes, share_of(space->total, limits.min_free_share));
  if (space->free >= bytes && space->free - bytes >= keep_free) return {};
  const uint64_t left = space->free > bytes ? space->free - bytes : 0;
  return make_error("the disk is nearly full (only " + size_text(left) + " would stay free; the stem cache leaves at least " +
                    size_text(keep_free) + ")");
}

std::vector<std::filesystem::path> trim_stem_cache(const std::filesystem::path& folder, uint64_t incoming,
                                                   const StemCacheLimits& limits) {
  std::vector<std::filesystem::path> removed;
  Result<DiskSpace> space = disk_space(folder);
  if (!space) return removed;
  const uint64_t cap = std::min(limits.max_cache_bytes, share_of(space->total, limits.max_cache_share));
  std::vector<CacheFile> files = cache_files(folder);
  uint64_t total = incoming;
  for (const CacheFile& f : files) total += f.bytes;
  if (total <= cap) return removed;
  std::sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  for (const CacheFile& f : files) {
    if (total <= cap) break;
    std::error_code ec;
    if (!std::filesystem::remove(f.path, ec)) continue;
    total -= f.bytes;
    removed.push_back(f.path);
  }
  return removed;
}

StemCacheWrite write_stem_cache_within_limits(const std::filesystem::path& path, const StemSet& stems,
                                              const StemCacheLimits& limits) {
  StemCacheWrite result;
  const std::filesystem::path folder = path.parent_path();
  const uint64_t bytes = kStemCacheHeaderBytes + kStemCacheBytesPerFrame * stems.frames;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows at the room check
  result.removed = trim_stem_cache(folder, bytes, limits);
  if (Status room = stem_cache_room(folder, bytes, limits); !room) {
    result.skipped = room.error();
    return result;
  }
  if (Status written = write_stem_cache(path, stems); !written) {
    result.skipped = written.error();
    return result;
  }
  result.path = path;
  return result;
}

void touch_stem_cache(const std::filesystem::path& path) {
  // A failure leaves the file older than it is: it may go a little sooner.
  (void)::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

}  // namespace qv
