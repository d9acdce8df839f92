// The desktop's per-user data folder for this program, as the XDG base directory rules give
// it: $XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane. Set-up thread.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/environment.h"

namespace qv {

// An error when neither XDG_DATA_HOME nor HOME names an absolute folder. Creates nothing.
Result<std::filesystem::path> local_app_data_folder(const Environment& env);

}  // namespace qv
