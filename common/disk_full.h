// How the program recognises and names a disk without room: the write errors that free space
// can cure, as opposed to a broken file or device. Any thread; no state.
#pragma once

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The opening words of every message about a full disk, so each place says it alike.
inline constexpr std::string_view kDiskFullText = "The disk is full";

// No room left on the file system, or in the user's quota: both pass once space is freed.
inline bool disk_full_errno(int err) { return err == ENOSPC || err == EDQUOT; }

// An error text that means a full disk: the system's words for the two errors above, or
// SQLite's for a database that cannot grow.
inline bool disk_full_message(std::string_view error) {
  return error == std::strerror(ENOSPC) || error == std::strerror(EDQUOT) || error == "database or disk is full";
}

// Whether the disk holding `folder` has (next to) no room left. A failure on such a disk is
// blamed on it whatever the failing call said: SQLite reports a journal it could not grow as
// "disk I/O error", and a file that could not be made as "unable to open database file".
inline bool disk_left_without_room(const std::filesystem::path& folder) {
  constexpr uint64_t kTooLittle = 1u << 20;  // less than a library write's usual journal
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < kTooLittle;
}

// "The disk is full: {what} could not be added", as an import says it of each file.
inline std::string disk_full_refusal(std::string_view what) {
  return std::string(kDiskFullText) + ": " + std::string(what) + " could not be added";
}

}  // namespace qv
