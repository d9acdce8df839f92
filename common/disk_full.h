// How the program recognises and names a disk without room: the write errors that free space
// can cure, as opposed to a broken file or device. Any thread; no state.
#pragma once

#include <cerrno>
#include <cstring>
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

// "The disk is full: {what} could not be added", as an import says it of each file.
inline std::string disk_full_refusal(std::string_view what) {
  return std::string(kDiskFullText) + ": " + std::string(what) + " could not be added";
}

}  // namespace qv
