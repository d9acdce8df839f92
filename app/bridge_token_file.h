// The bridge's token kept in the data folder, so that a page left open (a browser tab) finds
// the program again after it restarts on the same folder and port. Main thread, at start, once
// the instance lock on the folder is held.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

inline constexpr const char* kBridgeTokenFileName = "bridge.token";

// The token stored in the folder when the file is one of ours that no one else may read and
// holds 32 lower-case hex digits; otherwise a new token, stored (owner-only) for the next
// start. A token that cannot be stored serves this run alone; "" only when none can be made.
std::string kept_bridge_token(const std::filesystem::path& data_folder);

}  // namespace qv
