// statvfs for the disk's size and free room; the folder's .qvstem files by modification time
// for the cap; the room promised to writes under way, behind one lock. A file that cannot be
// looked at counts as not there. Runs on the stem loader threads and the start-up thread.
#include "stems/stem_cache_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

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

// "820 MB" below a gigabyte, "1.1 GB" from there on, as a file manager shows free space; with
// `extra` more decimals.
std::string size_text(double bytes, int extra, double (*round_to)(double)) {
  const bool gigabytes = bytes >= 1e9;
  const int decimals = (gigabytes ? 1 : 0) + extra;
  const double scale = std::pow(10.0, decimals);
  const double value = round_to(bytes / (gigabytes ? 1e9 : 1e6) * scale) / scale;
  char text[48];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, gigabytes ? "GB" : "MB");
  return text;
}

double nearest(double x) { return std::round(x); }
double down(double x) { return std::floor(x); }
double up(double x) { return std::ceil(x); }

// Two sizes of which the first is the smaller, each as the DJ reads it: as many decimals as it
// takes for them to read differently (1.07 GB against 1 GiB is "1.070 GB" and "1.074 GB", not
// 1.1 GB twice); sizes closer than that are cut down and up.
std::pair<std::string, std::string> smaller_and_larger(uint64_t smaller, uint64_t larger) {
  constexpr int kMostExtra = 3;
  for (int extra = 0; extra <= kMostExtra; ++extra) {
    std::string a = size_text(static_cast<double>(smaller), extra, nearest);
    std::string b = size_text(static_cast<double>(larger), extra, nearest);
    if (a != b) return {std::move(a), std::move(b)};
  }
  return {size_text(static_cast<double>(smaller), kMostExtra, down), size_text(static_cast<double>(larger), kMostExtra, up)};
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

// The room promised to cache files being written. The disk's free space and the folder's size
// show a file only as it is written, so loads that decide at once would each see the room that
// only one of them can have: every decision and every promise is made under this one lock.
// Promises count whole until their write ends, so a file half written counts a little twice and
// a decision errs towards skipping the cache, never towards the disk's last room.
struct Promised {
  std::mutex mutex;
  uint64_t on_disk = 0;                                  // every folder: the disk's margin
  std::map<std::filesystem::path, uint64_t> in_folder;  // each folder: its cap
};

Promised& promised() {
  static Promised* const p = new Promised();  // never destroyed: loader threads may outlive main
  return *p;
}

// Whether `bytes` more fit, with what else is promised; when they do, the least recently used
// files are removed as the cap needs and the bytes are promised. Called with the lock held.
Status promise_room(const std::filesystem::path& folder, uint64_t bytes, const StemCacheLimits& limits,
                    std::vector<std::filesystem::path>& removed) {
  Promised& p = promised();
  Result<DiskSpace> space = disk_space(folder);
  if (!space) return std::move(space).take_error();
  const uint64_t keep_free = std::max(limits.min_free_bytes, share_of(space->total, limits.min_free_share));
  const uint64_t cap = std::min(limits.max_cache_bytes, share_of(space->total, limits.max_cache_share));

  // Which files would go to keep the folder, the writes under way and this one under the cap.
  std::vector<CacheFile> files = cache_files(folder);
  std::sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  const auto pending = p.in_folder.find(folder);
  const uint64_t pending_here = pending == p.in_folder.end() ? 0 : pending->second;
  uint64_t total = bytes + pending_here;
  for (const CacheFile& f : files) total += f.bytes;
  size_t to_remove = 0;
  uint64_t freed = 0;
  while (total - freed > cap && to_remove < files.size()) freed += files[to_remove++].bytes;
  const bool fits_cap = total - freed <= cap;

  // Nothing is removed unless the file is then written. A disk short of its margin is the
  // reason given first: freeing it is what the DJ can do.
  const uint64_t room = space->free + (fits_cap ? freed : 0);
  const uint64_t taken = bytes + p.on_disk;
  if (room < taken || room - taken < keep_free) {
    const auto [left, margin] = smaller_and_larger(room > taken ? room - taken : 0, keep_free);
    return make_error("the disk is nearly full (only " + left + " would stay free; the stem cache leaves at least " +
                      margin + ")");
  }
  if (!fits_cap) {
    return make_error("the stem cache would pass its cap of " + size_text(static_cast<double>(cap), 0, nearest) +
                      (pending_here > 0 ? " with the caches being written" : ""));
  }
  for (size_t i = 0; i < to_remove; ++i) {
    std::error_code ec;
    if (std::filesystem::remove(files[i].path, ec)) {
      removed.push_back(files[i].path);
    } else {
      // A file that stays keeps its room: the write cannot go ahead.
      return make_error("the stem cache would pass its cap of " + size_text(static_cast<double>(cap), 0, nearest) +
                        " (" + files[i].path.filename().string() + " could not be removed)");
    }
  }
  p.on_disk += bytes;
  p.in_folder[folder] += bytes;
  return {};
}

void release_room(const std::filesystem::path& folder, uint64_t bytes) {
  Promised& p = promised();
  std::lock_guard lock(p.mutex);
  p.on_disk -= bytes;
  if ((p.in_folder[folder] -= bytes) == 0) p.in_folder.erase(folder);
}

}  // namespace

StemCacheWrite write_stem_cache_within_limits(const std::filesystem::path& path, const StemSet& stems,
                                              const StemCacheLimits& limits) {
  StemCacheWrite result;
  const std::filesystem::path folder = path.parent_path();
  const uint64_t bytes = kStemCacheHeaderBytes + kStemCacheBytesPerFrame * stems.frames;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows at the room check
  {
    std::lock_guard lock(promised().mutex);
    if (Status room = promise_room(folder, bytes, limits, result.removed); !room) {
      result.skipped = room.error();
      return result;
    }
  }
  // The promise ends with the write, however it ends.
  struct Release {
    const std::filesystem::path& folder;
    uint64_t bytes;
    ~Release() { release_room(folder, bytes); }
  };
  Status written;
  {
    const Release release{folder, bytes};
    written = write_stem_cache(path, stems);
  }
  if (!written) {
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
