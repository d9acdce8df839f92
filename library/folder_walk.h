// The recursive walk of a folder for audio files, as the imports take a chosen folder. It cannot
// run away: a link back to the folder or to one of its ancestors (a link to / or to the home
// folder) is not followed, nor any way into the kernel's /proc, /sys or /dev, however many links
// it takes; every folder is walked once however many links lead to it; the entries it lists are capped; and it stops when asked.
// Runs on import threads (the blocking pool).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// More entries than any music collection holds; a walk past this is not walking music.
inline constexpr size_t kMaxFolderWalkEntries = 1000000;

struct FolderWalkLimits {
  size_t max_entries = kMaxFolderWalkEntries;
  const std::atomic<bool>* stop = nullptr;  // set by another thread: the walk ends at its next entry
};

enum class FolderWalkEnd { Complete, TooManyEntries, Stopped };

// Appends every audio file under `folder` in listing order, depth-first, each sub-folder at its
// place in its parent's listing (links to other folders, such as an archive on another disk,
// are followed). Nothing is found in or through the kernel's file systems, the chosen folder
// included. Unreadable parts are skipped. Past the entry cap or when stopped, `out` holds
// what was found so far and the end says why the walk ended.
FolderWalkEnd scan_audio_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                                const FolderWalkLimits& limits = {});

// Whether the file at `path` (links followed) lies in one of the kernel's file systems (/proc,
// /sys, /dev and their kind wherever mounted): a file there holds no music, whatever its name.
bool kernel_file(const std::filesystem::path& path);

// The answer for a walk that did not complete ("" for one that did).
std::string folder_walk_message(FolderWalkEnd end, const std::filesystem::path& folder, const FolderWalkLimits& limits);

}  // namespace qv
