// How the program recognises and names a disk without room: the write errors that free space
// can cure, as opposed to a broken file or device. Any thread; no state.
#pragma once

#include <cerrno>
#include <string_view>

namespace qv {

// The opening words of every message about a full disk, so each place says it alike.
inline constexpr std::string_view kDiskFullText = "The disk is full";

// No room left on the file system, or in the user's quota: both pass once space is freed.
inline bool disk_full_errno(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace qv
