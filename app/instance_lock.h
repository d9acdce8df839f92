// One running program per data folder: an advisory lock on a file in the folder, held until
// the process ends. Taken by the main thread before anything uses the folder.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace qv {

inline constexpr const char* kInstanceLockFileName = "quorvane.lock";

enum class InstanceLock { Held, HeldByAnother };

// Creates the folder when missing and locks its lock file for the rest of the process. Held by
// another process: HeldByAnother. An error when the folder or the file cannot be made (the
// program then runs without the lock, as start-up reports what is wrong with the folder).
Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_folder);

}  // namespace qv
