// Folder layout of the library under the data folder.
#include "library/library_folders.h"

#include <system_error>

namespace qv {

LibraryFolders library_folders(const std::filesystem::path& data_dir) {
  return LibraryFolders{data_dir, data_dir / "cache" / "waveforms", data_dir / "demo_tracks"};
}

Status create_library_folders(const LibraryFolders& folders) {
  for (const std::filesystem::path* dir : {&folders.waveform_dir, &folders.demo_tracks_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return make_error(ec.message());
  }
  return {};
}

}  // namespace qv
