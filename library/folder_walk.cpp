// The folder walk. Folders are known by device and inode, so a folder reached again (through
// a link, a bind mount, or a link to an ancestor) is recognised whatever its path.
#include "library/folder_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/json.h"
#include "library/track_import.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

// The kernel's own file systems: no music, and folders such as /proc/<pid>/cwd whose paths stop
// existing with the process.
constexpr std::array<std::string_view, 3> kPseudoFileSystems{"/proc", "/sys", "/dev"};

std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool under(const fs::path& path, std::string_view root) {
  const std::string& text = path.native();
  return text == root || (text.starts_with(root) && text.size() > root.size() && text[root.size()] == '/');
}

// Whether a link, or a link it leads to, names a place under one of the kernel's file systems.
// Read hop by hop: a link to /proc/<pid>/cwd resolves to an ordinary folder, and only its text
// shows where it goes.
bool link_leads_into_kernel_files(const fs::path& link) {
  fs::path at = link;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return false;
    const fs::path absolute = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
    for (std::string_view root : kPseudoFileSystems) {
      if (under(absolute, root)) return true;
    }
    struct stat info {};
    if (::lstat(absolute.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    at = absolute;
  }
  return false;
}

class Walk {
 public:
  Walk(std::vector<fs::path>& out, const FolderWalkLimits& limits) : out_(out), limits_(limits) {
    for (std::string_view root : kPseudoFileSystems) {
      // Only where it is a file system of its own (a container may have a plain /dev).
      const std::optional<struct stat> info = stat_of(fs::path(root));
      const std::optional<struct stat> top = stat_of("/");
      if (info && top && info->st_dev != top->st_dev) kernel_devices_.insert(info->st_dev);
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

  FolderWalkEnd walk(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return FolderWalkEnd::Complete;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return FolderWalkEnd::Complete;
      // relaxed: a request to stop on its own; nothing is read through it.
      if (limits_.stop && limits_.stop->load(std::memory_order_relaxed)) return FolderWalkEnd::Stopped;
      if (++entries_ > limits_.max_entries) return FolderWalkEnd::TooManyEntries;
      const fs::path entry = folder / it->path().filename();
      const std::optional<struct stat> info = stat_of(entry);
      if (info && S_ISDIR(info->st_mode)) {
        if (!worth_walking(entry, *info)) continue;
        if (const FolderWalkEnd end = walk(entry); end != FolderWalkEnd::Complete) return end;
        continue;
      }
      if (is_supported_audio_extension(entry)) out_.push_back(entry);
    }
    return FolderWalkEnd::Complete;
  }

 private:
  bool worth_walking(const fs::path& entry, const struct stat& info) {
    if (kernel_devices_.contains(info.st_dev)) return false;
    struct stat own {};
    if (::lstat(entry.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && link_leads_into_kernel_files(entry)) return false;
    return visited_.insert({info.st_dev, info.st_ino}).second;
  }

  std::vector<fs::path>& out_;
  const FolderWalkLimits& limits_;
  std::set<FolderId> visited_;
  std::set<dev_t> kernel_devices_;
  size_t entries_ = 0;
};

}  // namespace

FolderWalkEnd scan_audio_folder(const fs::path& folder, std::vector<fs::path>& out, const FolderWalkLimits& limits) {
  Walk walk(out, limits);
  walk.start_at(folder);
  return walk.walk(folder);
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

}  // namespace qv
