// The per-user data folder, chosen once by set-up and handed to the start-up thread, and its
// creation. Main thread and event loop thread (set-up), start-up thread (creation).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/environment.h"

namespace qv {

// LOCALAPPDATA + "Quorvane" when that variable is set and valid UTF-8 (an empty value gives the
// relative "Quorvane"); else the desktop's data folder for this program, unchanged, when its
// path is valid UTF-8; else the temporary folder + "Quorvane-" + this user's uid, a name of the
// user's own in a folder every user shares. Nothing is created. A path that
// is not UTF-8 would be stored as text that names no file (every track path in the library is
// text), so such a candidate is passed over, and `refused` (when given) gets one line saying so.
std::filesystem::path choose_data_folder(const Environment& env, std::vector<std::string>* refused = nullptr);

// Creates the folder and any missing parent, each only for this user (mode 0700): the library,
// the recordings and the mapping file are nobody else's to read. An existing folder keeps its
// mode. The error is the file system's message.
Status create_data_folder(const std::filesystem::path& folder);

// Nothing when the folders above the folder and the links on the way to it are root's or this
// user's and no one else may change them (check_folders_above), and the folder, and the library,
// lock, mapping file and recordings folder in it where they exist, are this user's and no one
// else may write them, and no link stands in place of one of those files. Else one line naming
// what is wrong and how to mend it: the program does not start there, since whoever can write
// the folder, or a folder above it, could choose what it reads and where it writes.
Status check_data_folder(const std::filesystem::path& folder);

}  // namespace qv
