// The per-user data folder, chosen once by set-up and handed to the start-up thread.
// Event loop thread (set-up).
#pragma once

#include <filesystem>

#include "platform/environment.h"

namespace qv {

// LOCALAPPDATA + "Quorvane" when that variable is set and valid UTF-8 (an empty value gives the
// relative "Quorvane"); else the desktop's data folder for this program, unchanged; else the
// temporary folder + "Quorvane". Nothing is created.
std::filesystem::path choose_data_folder(const Environment& env);

}  // namespace qv
