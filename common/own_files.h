// What belongs to this user alone: the data folder, the folders above it, and the files the
// program opens there (the library, the instance lock, the mapping file). Another user who could write one of them could
// choose what the program reads or hold the program back, so each is judged on what was really
// opened, never by a check of a name followed by a later open of it. Any thread; no shared state.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "common/result.h"

namespace qv {

// Nothing when `info` (an fstat of `path` as opened) is owned by this user and no other user may
// write it: neither others nor a group other than the user's own private group. Else one line
// that names `path`, what is wrong and how to mend it.
Status judge_own(const struct stat& info, const std::filesystem::path& path);

// Opens `path` with `flags` (O_CLOEXEC and O_NOFOLLOW added; O_CREAT makes it 0600) as a regular
// file of this user's that no one else may write, and answers its descriptor, which the caller
// closes. A link in the file's place is refused, not followed; so is a FIFO or device, which is
// opened without waiting. The error names the file.
Result<int> open_own_file(const std::filesystem::path& path, int flags);

// Nothing when `path` is a folder of this user's that no one else may write. A link in its place
// is followed only when this user made it (a data folder moved to another disk), and the folder
// it leads to is judged.
Status check_own_folder(const std::filesystem::path& path);

// Nothing when every folder above `folder`, and every link on the way to it (its own place
// included, and every folder a link leads through), belongs to root or this user, and no folder
// above it can be written by other users unless it has the sticky bit (as /tmp): else whoever
// can write there could rename `folder` away and put one of theirs in its place while the program
// runs. The path is followed as the system would, one part at a time from the root (a relative
// one from the working folder). Parts that do not exist yet pass: they are made for this user.
// The error names the folder or link, `folder`, and the fix.
Status check_folders_above(const std::filesystem::path& folder);

}  // namespace qv
