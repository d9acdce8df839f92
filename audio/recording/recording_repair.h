// Mix recordings that a crash left unfinished: the writer completes a file's header only when
// the recording stops, so after a kill its sizes still say 0. The start-up thread runs the
// repair once, before any recording can start.
#pragma once

#include <filesystem>
#include <vector>

namespace qv {

// The data folder's folder of mix recordings.
inline constexpr const char* kRecordingsFolderName = "recordings";

// Gives every recording in `folder` ("Quorvane_Mix_*.wav" in our 44-byte PCM layout) whose
// header describes less audio than the file holds the sizes its length shows, in whole
// frames (a torn last frame is cut off). Files that are complete, or not ours, are left as
// they are; failures leave a file as it was. Answers the files repaired.
std::vector<std::filesystem::path> repair_unfinished_recordings(const std::filesystem::path& folder);

}  // namespace qv
