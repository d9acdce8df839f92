// The folder walk. Folders are known by device and inode, so a folder reached again (through
// a link, a bind mount, or a link to an ancestor) is recognised whatever its path. Each folder
// is judged by the real paths its way passes through, and listed through a descriptor of it.
#include "library/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/json.h"
#include "library/track_import.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

// Where the kernel's own file systems sit: no music, and /proc's links (/proc/<pid>/cwd,
// /proc/<pid>/root, /proc/<pid>/fd/<n>) lead anywhere, under paths that stop existing with
// their process.
constexpr std::array<std::string_view, 3> kPseudoFileSystems{"/proc", "/sys", "/dev"};

// The same file systems wherever they are mounted, by type. /dev is devtmpfs, which reports
// itself as tmpfs like /tmp: it is known by its place and its device instead.
// The magic numbers are 32 bits, whatever the width of the field that carries them.
constexpr std::array<uint32_t, 11> kKernelFileSystemTypes{
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEVPTS_SUPER_MAGIC, DEBUGFS_MAGIC,  TRACEFS_MAGIC,  SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,       PSTOREFS_MAGIC, EFIVARFS_MAGIC};

// Links followed in one resolution, as the kernel allows.
constexpr int kMaxLinks = 40;

bool kernel_file_system_type(const struct statfs& file_system) {
  const auto type = static_cast<uint32_t>(file_system.f_type);
  return std::find(kKernelFileSystemTypes.begin(), kKernelFileSystemTypes.end(), type) != kKernelFileSystemTypes.end();
}

std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool under(const fs::path& path, std::string_view root) {
  const std::string& text = path.native();
  return text == root || (text.starts_with(root) && text.size() > root.size() && text[root.size()] == '/');
}

// The parts of `text` pushed so that the first is at the back.
void push_parts(std::vector<fs::path>& parts, const fs::path& text) {
  const size_t at = parts.size();
  for (const fs::path& part : text) parts.push_back(part);
  std::reverse(parts.begin() + static_cast<std::ptrdiff_t>(at), parts.end());
}

// Where a path leads: its real path and what is there, or why it leads nowhere to walk.
struct Reached {
  enum class Kind { Found, Kernel, Nowhere } kind = Kind::Nowhere;
  fs::path real;
  struct stat info {};
};

class Walk {
 public:
  Walk(std::vector<fs::path>& out, const FolderWalkLimits& limits) : out_(out), limits_(limits) {
    const std::optional<struct stat> top = stat_of("/");
    for (std::string_view root : kPseudoFileSystems) {
      // Only where it is a file system of its own (a container may have a plain /dev).
      const std::optional<struct stat> info = stat_of(fs::path(root));
      if (info && top && info->st_dev != top->st_dev) kernel_by_device_[info->st_dev] = true;
    }
  }

  // The chosen folder and each of its ancestors count as walked already: a link back to any of
  // them would walk the folder again, or everything above it.
  // Both the path as given and the folder it resolves to (a chosen folder may itself be a link).
  void start_at(const fs::path& folder) {
    std::error_code ec;
    const fs::path given = fs::absolute(folder, ec).lexically_normal();
    const fs::path real = fs::canonical(folder, ec);
    for (const fs::path& start : {given, ec ? given : real}) {
      for (fs::path p = start; !p.empty(); p = p.parent_path()) {
        if (const std::optional<struct stat> info = stat_of(p)) visited_.insert({info->st_dev, info->st_ino});
        if (p == p.parent_path()) break;
      }
    }
  }

  FolderWalkEnd walk_chosen(const fs::path& folder) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return FolderWalkEnd::Complete;
    const Reached chosen = reach("/", absolute);
    if (chosen.kind != Reached::Kind::Found || !S_ISDIR(chosen.info.st_mode)) return FolderWalkEnd::Complete;
    return walk(folder, chosen);
  }

 private:
  // Lists the folder `at` (judged already), naming what it holds under `shown`, its path as walked.
  FolderWalkEnd walk(const fs::path& shown, const Reached& at) {
    const int fd = ::open(at.real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FolderWalkEnd::Complete;
    // The folder opened must be the one judged: a part of its path swapped for a link since
    // would have led somewhere else.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != at.info.st_dev || opened.st_ino != at.info.st_ino) {
      ::close(fd);
      return FolderWalkEnd::Complete;
    }
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      ::close(fd);
      return FolderWalkEnd::Complete;
    }
    const FolderWalkEnd end = walk_listing(listing, shown, at);
    ::closedir(listing);
    return end;
  }

  FolderWalkEnd walk_listing(DIR* listing, const fs::path& shown, const Reached& at) {
    while (const dirent* e = ::readdir(listing)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // relaxed: a request to stop on its own; nothing is read through it.
      if (limits_.stop && limits_.stop->load(std::memory_order_relaxed)) return FolderWalkEnd::Stopped;
      if (++entries_ > limits_.max_entries) return FolderWalkEnd::TooManyEntries;
      const fs::path entry = shown / name;
      const Reached reached = reach(at.real, fs::path(name));
      if (reached.kind == Reached::Kind::Kernel) continue;
      if (reached.kind == Reached::Kind::Found && S_ISDIR(reached.info.st_mode)) {
        if (!visited_.insert({reached.info.st_dev, reached.info.st_ino}).second) continue;
        if (const FolderWalkEnd end = walk(entry, reached); end != FolderWalkEnd::Complete) return end;
        continue;
      }
      if (is_supported_audio_extension(entry)) out_.push_back(entry);
    }
    return FolderWalkEnd::Complete;
  }

  // Where `path` leads from the real folder `from`. Every link on the way is read and followed
  // here, part by part, so that each folder the way passes through is judged, not only the
  // last: a chain of links through /proc/self/cwd ends in an ordinary folder, and only the
  // folders on its way show where it went.
  Reached reach(fs::path from, const fs::path& path) {
    std::vector<fs::path> parts;  // still to walk, the next at the back
    push_parts(parts, path);
    Reached reached;
    reached.real = std::move(from);
    bool judged = false;  // whether reached.info is that of reached.real, judged
    int links = 0;
    while (!parts.empty()) {
      const fs::path part = std::move(parts.back());
      parts.pop_back();
      if (part.empty() || part == ".") continue;
      if (part == "/") {
        reached.real = "/";
        judged = false;
        continue;
      }
      // The path reached so far holds no link, so its parent is the folder its text names.
      if (part == "..") {
        reached.real = reached.real.parent_path();
        judged = false;
        continue;
      }
      const fs::path next = reached.real / part;
      struct stat info {};
      if (::lstat(next.c_str(), &info) != 0) return {};
      if (S_ISLNK(info.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec || ++links > kMaxLinks) return {};
        push_parts(parts, target);
        continue;
      }
      if (in_kernel_files(next, info)) return {Reached::Kind::Kernel, {}, {}};
      reached.real = next;
      reached.info = info;
      judged = true;
    }
    if (!judged) {
      if (::lstat(reached.real.c_str(), &reached.info) != 0) return {};
      if (in_kernel_files(reached.real, reached.info)) return {Reached::Kind::Kernel, {}, {}};
    }
    reached.kind = Reached::Kind::Found;
    return reached;
  }

  // Whether the place at the real path `real` is in one of the kernel's file systems: by its
  // place, or by its file system's type, once per device.
  bool in_kernel_files(const fs::path& real, const struct stat& info) {
    for (std::string_view root : kPseudoFileSystems) {
      if (under(real, root)) return true;
    }
    const auto [known, added] = kernel_by_device_.try_emplace(info.st_dev, true);
    if (added) {
      struct statfs file_system {};
      // A file system that cannot say what it is is not entered.
      known->second = ::statfs(real.c_str(), &file_system) != 0 || kernel_file_system_type(file_system);
    }
    return known->second;
  }

  std::vector<fs::path>& out_;
  const FolderWalkLimits& limits_;
  std::set<FolderId> visited_;
  std::map<dev_t, bool> kernel_by_device_;
  size_t entries_ = 0;
};

}  // namespace

FolderWalkEnd scan_audio_folder(const fs::path& folder, std::vector<fs::path>& out, const FolderWalkLimits& limits) {
  Walk walk(out, limits);
  walk.start_at(folder);
  return walk.walk_chosen(folder);
}

std::string folder_walk_message(FolderWalkEnd end, const fs::path& folder, const FolderWalkLimits& limits) {
  switch (end) {
    case FolderWalkEnd::Complete:
      return {};
    case FolderWalkEnd::TooManyEntries:
      return "Folder scan stopped: " + json::to_valid_utf8(folder.string()) + " holds more than " +
             std::to_string(limits.max_entries) + " files and folders; choose a folder with your music only";
    case FolderWalkEnd::Stopped:
      return "Import cancelled";
  }
  return {};
}

bool kernel_file(const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  for (std::string_view root : kPseudoFileSystems) {
    if (under(real, root)) return true;
  }
  struct statfs file_system {};
  return ::statfs(real.c_str(), &file_system) == 0 && kernel_file_system_type(file_system);
}

}  // namespace qv
