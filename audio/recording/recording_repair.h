// Mix recordings that a crash left unfinished: the writer completes a file's header only when
// the recording stops, so after a kill its sizes still say 0. The start-up thread runs the
// repair once, before any recording can start.
#pragma once

#include <filesystem>
#include <vector>

namespace qv {

// The data folder's folder of mix recordings.
inline constexpr const char* kRecordingsFolderName = "recordings";

// Gives every recording in `folder` ("Quorvane_Mix_*.wav") that the recorder left unfinished
// (its provisional header exactly as the recorder writes it: 24-bit stereo PCM, both sizes
// still the placeholders, followed by nothing but audio) the sizes its length shows, in whole
// frames: at most a torn last frame is cut off. Every other file (finished, tagged since, with
// a chunk appended, written by someone else, or still locked by the recorder writing it in this
// or another program) is left byte for byte as it is; failures leave a file as it was. Answers
// the files repaired.
std::vector<std::filesystem::path> repair_unfinished_recordings(const std::filesystem::path& folder);

}  // namespace qv
