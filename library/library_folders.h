// Where the library keeps its files under the data folder, and the creation of its cache
// folders. Used by the start-up thread before it opens the database.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace qv {

struct LibraryFolders {
  std::filesystem::path data_dir;
  std::filesystem::path waveform_dir;     // cache/waveforms
  std::filesystem::path demo_tracks_dir;  // demo_tracks
};

LibraryFolders library_folders(const std::filesystem::path& data_dir);

// Creates the waveform cache folder, then the starter-pack folder, with missing parents;
// folders that exist are no error. The error is the file system's message.
Status create_library_folders(const LibraryFolders& folders);

}  // namespace qv
