// One running program per data folder: an advisory lock on a file in the folder, held until
// the process ends. Taken by the main thread before anything uses the folder.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace qv {

inline constexpr const char* kInstanceLockFileName = "quorvane.lock";

enum class InstanceLock { Held, HeldByAnother };

// Locks the folder's lock file (made, for this user alone, when missing) for the rest of the
// process. Held by another process: HeldByAnother. Any other failure is an error naming why (a
// read-only folder, a link or another user's file in the lock's place): a program that cannot
// tell whether it is alone on the folder must not start, or two would share one library.
Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_folder);

}  // namespace qv
