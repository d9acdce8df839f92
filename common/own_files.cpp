// Ownership and write-access judgements on open descriptors, and the user's private group as
// the account database gives it.
#include "common/own_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace qv {
namespace {

constexpr const char* kOwnDataOnly = "Quorvane keeps its data only where no one else can change it";
constexpr const char* kElsewhere = "point XDG_DATA_HOME (or LOCALAPPDATA) at a folder of your own";
// The system's own limit on links followed in one path.
constexpr int kMaxLinksOnTheWay = 40;

std::string own_kind_of(const struct stat& info) { return S_ISDIR(info.st_mode) ? "The folder " : "The file "; }

std::string octal_mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The path as one word for a shell command the user may paste.
std::string shell_quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (char c : path.native()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// getpwuid_r and getgrgid_r with a buffer that grows while the entry does not fit.
template <class Entry, class Lookup>
bool look_up_entry(Lookup lookup, Entry& entry, std::vector<char>& buffer) {
  for (size_t size = 4096; size <= 1024 * 1024; size *= 4) {
    buffer.resize(size);
    Entry* found = nullptr;
    const int err = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE) continue;
    return err == 0 && found != nullptr;
  }
  return false;
}

// This user's account and the group `gid`, as the account database gives them (each entry's
// texts live in its buffer).
struct UserAndGroup {
  passwd user{};
  std::vector<char> user_buffer;
  bool user_found = false;
  group entry{};
  std::vector<char> group_buffer;
  bool group_found = false;

  explicit UserAndGroup(gid_t gid) {
    const uid_t uid = ::geteuid();
    user_found = look_up_entry(
        [uid](passwd* e, char* b, size_t n, passwd** found) { return ::getpwuid_r(uid, e, b, n, found); }, user,
        user_buffer);
    group_found = look_up_entry(
        [gid](group* e, char* b, size_t n, group** found) { return ::getgrgid_r(gid, e, b, n, found); }, entry,
        group_buffer);
  }
  UserAndGroup(const UserAndGroup&) = delete;
  UserAndGroup& operator=(const UserAndGroup&) = delete;

  // Whether every listed member of the group is this user or, when `root_too`, root.
  bool members_are_the_user(bool root_too) const {
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
      const bool user_member = user_found && std::strcmp(*member, user.pw_name) == 0;
      if (!user_member && !(root_too && std::strcmp(*member, "root") == 0)) return false;
    }
    return true;
  }
};

// A group named after this user, its primary group, with no one else in it: writing by that
// group is writing by the user alone (the usual private-group layout).
bool private_group_of_user(gid_t gid, std::string& group_name) {
  const UserAndGroup accounts(gid);
  if (!accounts.group_found) {
    group_name = std::to_string(gid);
    return false;
  }
  group_name = accounts.entry.gr_name;
  const passwd& user = accounts.user;
  if (!accounts.user_found || user.pw_gid != gid || std::strcmp(accounts.entry.gr_name, user.pw_name) != 0) return false;
  return accounts.members_are_the_user(false);
}

// The administrator's group with no one in it but root and this user: writing by it is writing
// by one of those two.
bool administrators_group(gid_t gid) {
  if (gid != 0) return false;
  const UserAndGroup accounts(gid);
  return accounts.group_found && accounts.members_are_the_user(true);
}

std::string failure_text(int err) { return std::strerror(err); }

bool trusted_owner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// A folder above the data folder: root's or the user's, and written by no one else unless the
// sticky bit keeps them from renaming what is not theirs.
Status judge_above(const struct stat& info, const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string what = "The folder " + path.string() + " above the data folder " + folder.string();
  if (!trusted_owner(info.st_uid)) {
    return make_error(what + " belongs to another user (uid " + std::to_string(info.st_uid) + "): " + kOwnDataOnly +
                      "; " + kElsewhere);
  }
  if ((info.st_mode & S_ISVTX) != 0) return {};
  const std::string fix = " (or chmod +t " + shell_quoted(path) + "), or " + kElsewhere;
  if ((info.st_mode & S_IWOTH) != 0) {
    return make_error(what + " can be written by other users (mode " + octal_mode_text(info.st_mode) + "): " +
                      kOwnDataOnly + "; run chmod o-w " + shell_quoted(path) + fix);
  }
  std::string group_name;
  if ((info.st_mode & S_IWGRP) != 0 && !private_group_of_user(info.st_gid, group_name) &&
      !administrators_group(info.st_gid)) {
    return make_error(what + " can be written by the group " + group_name + " (mode " + octal_mode_text(info.st_mode) +
                      "): " + kOwnDataOnly + "; run chmod g-w " + shell_quoted(path) + fix);
  }
  return {};
}

// The parts of `path` to walk, without empty ones and ".".
std::deque<std::string> walked_parts(const std::filesystem::path& path) {
  std::deque<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

}  // namespace

Status judge_own(const struct stat& info, const std::filesystem::path& path) {
  const std::string what = own_kind_of(info) + path.string();
  if (info.st_uid != ::geteuid()) {
    return make_error(what + " belongs to another user (uid " + std::to_string(info.st_uid) + "): " + kOwnDataOnly +
                      "; remove or rename it, or point XDG_DATA_HOME (or LOCALAPPDATA) at a folder of your own");
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return make_error(what + " can be written by other users (mode " + octal_mode_text(info.st_mode) + "): " + kOwnDataOnly +
                      "; run chmod go-w " + shell_quoted(path));
  }
  std::string group_name;
  if ((info.st_mode & S_IWGRP) != 0 && !private_group_of_user(info.st_gid, group_name)) {
    return make_error(what + " can be written by the group " + group_name + " (mode " + octal_mode_text(info.st_mode) +
                      "): " + kOwnDataOnly + "; run chmod g-w " + shell_quoted(path));
  }
  return {};
}

Result<int> open_own_file(const std::filesystem::path& path, int flags) {
  if (path.native().find('\0') != std::string::npos) return make_error(failure_text(EINVAL));
  // O_NONBLOCK: a FIFO planted here must not hold the thread; it changes nothing for a regular file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) {
      return make_error("The file " + path.string() + " is a link: " + kOwnDataOnly +
                        ", and follows no link put in place of its own files; remove it");
    }
    return make_error("The file " + path.string() + " cannot be opened: " + failure_text(err));
  }
  struct stat info {};
  Status judged = ::fstat(fd, &info) == 0 ? Status{} : make_error(failure_text(errno));
  if (judged && !S_ISREG(info.st_mode)) {
    judged = make_error("The file " + path.string() + " is not a regular file: " + kOwnDataOnly + "; remove it");
  }
  if (judged) judged = judge_own(info, path);
  if (!judged) {
    ::close(fd);
    return std::move(judged).take_error();
  }
  return fd;
}

Status check_own_folder(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  struct stat link {};
  // With O_DIRECTORY a link answers ENOTDIR rather than ELOOP.
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The link itself must be the user's: one made by someone else in a shared folder could
    // lead to any folder of the user's, chosen for them.
    if (link.st_uid != ::geteuid()) {
      return make_error("The folder " + path.string() + " is a link made by another user (uid " +
                        std::to_string(link.st_uid) + "): " + kOwnDataOnly + "; remove it");
    }
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return make_error("The folder " + path.string() + " cannot be opened: " + failure_text(errno));
  struct stat info {};
  const int got = ::fstat(fd, &info);
  const int err = errno;
  ::close(fd);
  if (got != 0) return make_error("The folder " + path.string() + ": " + failure_text(err));
  return judge_own(info, path);
}

Status check_folders_above(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path start = folder.is_absolute() ? folder : std::filesystem::current_path(ec) / folder;
  if (ec) return make_error("The working folder cannot be read: " + ec.message());
  std::deque<std::string> parts = walked_parts(start);
  std::filesystem::path at = "/";
  struct stat info {};
  if (::lstat("/", &info) != 0) return make_error("The folder / cannot be read: " + failure_text(errno));
  if (Status root = judge_above(info, at, folder); !root) return root;
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    // `at` holds no link, so its parent is the one the system would reach.
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const std::filesystem::path next = at / part;
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno == ENOENT) return {};  // made later, for this user alone
      return make_error("The folder " + next.string() + " on the way to the data folder " + folder.string() +
                        " cannot be read: " + failure_text(errno));
    }
    if (S_ISLNK(info.st_mode)) {
      if (!trusted_owner(info.st_uid)) {
        return make_error("The link " + next.string() + " on the way to the data folder " + folder.string() +
                          " was made by another user (uid " + std::to_string(info.st_uid) + "): " + kOwnDataOnly +
                          "; " + kElsewhere);
      }
      if (++links > kMaxLinksOnTheWay) {
        return make_error("The data folder " + folder.string() + ": " + failure_text(ELOOP));
      }
      std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1);
      const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
      if (length < 0 || static_cast<size_t>(length) >= target.size()) {
        const int err = length < 0 ? errno : ENAMETOOLONG;
        return make_error("The link " + next.string() + " cannot be read: " + failure_text(err));
      }
      const std::filesystem::path to(std::string(target.data(), static_cast<size_t>(length)));
      const std::deque<std::string> more = walked_parts(to);
      parts.insert(parts.begin(), more.begin(), more.end());
      if (to.is_absolute()) at = "/";
      continue;
    }
    // Not a folder: making or opening the data folder there says so.
    if (!S_ISDIR(info.st_mode)) return {};
    // The data folder itself is judged as the user's own by check_own_folder.
    if (!parts.empty()) {
      if (Status above = judge_above(info, next, folder); !above) return above;
    }
    at = next;
  }
  return {};
}

}  // namespace qv
