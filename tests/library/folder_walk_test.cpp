// The folder walk cannot run away: links back to the chosen folder or above it, and links into
// the kernel's files, are not followed; links elsewhere are; the entries are capped; a walk and a
// folder import stop when asked. Real folders and links in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "library/folder_walk.h"
#include "library/track_import.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The paths as walked (through links, not resolved), below `root`, sorted.
std::vector<std::string> sorted_names(const fs::path& root, const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FolderWalk, FollowsNoLinkBackToTheFolderOrAboveItNorIntoTheKernelsFiles) {
  TempDir dir;
  const fs::path music = dir.path() / "home" / "music";
  const fs::path archive = dir.path() / "archive";
  fs::create_directories(music / "set");
  fs::create_directories(archive / "old");
  touch(music / "a.mp3");
  touch(music / "set" / "b.flac");
  touch(archive / "old" / "c.wav");
  // Each of these would walk the whole disk, the folder again, or paths that stop existing.
  fs::create_directory_symlink("/", music / "root");
  fs::create_directory_symlink(dir.path() / "home", music / "home");
  fs::create_directory_symlink("../..", music / "set" / "up-twice");
  fs::create_directory_symlink(".", music / "self");
  fs::create_directory_symlink(music, music / "set" / "music-again");
  fs::create_directory_symlink("/proc", music / "proc");
  fs::create_directory_symlink("/proc/self/cwd", music / "cwd");
  fs::create_directory_symlink("/sys", music / "sys");
  fs::create_directory_symlink("/dev", music / "dev");
  // A link to a link into /proc.
  fs::create_directory_symlink("/proc/self/root", dir.path() / "hop");
  fs::create_directory_symlink(dir.path() / "hop", music / "hop");
  // An archive elsewhere is followed, once.
  fs::create_directory_symlink(archive, music / "archive");
  fs::create_directory_symlink(archive / "old", music / "set" / "old-again");

  std::vector<fs::path> found;
  EXPECT_EQ(scan_audio_folder(music, found), FolderWalkEnd::Complete);
  const std::vector<std::string> names = sorted_names(music, found);
  ASSERT_EQ(names.size(), 3u) << testing::PrintToString(names);
  EXPECT_EQ(names[0], "a.mp3");
  EXPECT_TRUE(names[1] == "archive/old/c.wav" || names[1] == "set/old-again/c.wav") << names[1];
  EXPECT_EQ(names[2], "set/b.flac");

  // Chosen through a link of its own: the ancestors of the folder it names count too.
  fs::create_directory_symlink(music, dir.path() / "music-link");
  found.clear();
  EXPECT_EQ(scan_audio_folder(dir.path() / "music-link", found), FolderWalkEnd::Complete);
  EXPECT_EQ(found.size(), 3u) << testing::PrintToString(sorted_names(dir.path(), found));
}

// The process's working folder for as long as it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// No link names a kernel path in "via_cwd -> proc/self/cwd": only the "proc" on its way is /proc,
// and the folder at its end, the working folder, is an ordinary one. Neither it nor a file
// reached the same way is found, however the chain starts; a chain of links to an ordinary
// folder is still followed.
TEST(FolderWalk, NoChainOfLinksLeadsThroughTheKernelsFiles) {
  TempDir dir;
  const fs::path music = dir.path() / "music";
  const fs::path working = dir.path() / "working";
  const fs::path archive = dir.path() / "archive";
  fs::create_directories(music);
  fs::create_directories(working);
  fs::create_directories(archive);
  fs::create_directories(dir.path() / "links");
  touch(music / "a.mp3");
  touch(working / "secret.wav");
  touch(archive / "c.wav");
  fs::create_directory_symlink("/proc", music / "proc");
  fs::create_directory_symlink("proc/self/cwd", music / "via_cwd");
  fs::create_directory_symlink("via_cwd", music / "via_via_cwd");
  fs::create_symlink("proc/self/cwd/secret.wav", music / "leak.wav");
  // /dev/fd is a link into /proc/self/fd, whose entries lead to whatever the process has open.
  fs::create_directory_symlink("/dev/fd", music / "fd");
  fs::create_directory_symlink("../links/archive", music / "shelf");
  fs::create_directory_symlink("../archive", dir.path() / "links" / "archive");
  const WorkingFolder in_working(working);

  std::vector<fs::path> found;
  EXPECT_EQ(scan_audio_folder(music, found), FolderWalkEnd::Complete);
  EXPECT_EQ(sorted_names(music, found), (std::vector<std::string>{"a.mp3", "shelf/c.wav"}));

  // Chosen through /proc, or through a link whose way passes it, a folder gives nothing either.
  for (const fs::path& chosen : {fs::path("/proc/self/cwd"), music / "via_cwd"}) {
    found.clear();
    EXPECT_EQ(scan_audio_folder(chosen, found), FolderWalkEnd::Complete);
    EXPECT_TRUE(found.empty()) << chosen << ": " << testing::PrintToString(found);
  }
}

TEST(FolderWalk, StopsPastItsEntryCapAndWhenAsked) {
  TempDir dir;
  for (int i = 0; i < 30; ++i) touch(dir.path() / ("t" + std::to_string(i) + ".mp3"));
  std::vector<fs::path> found;
  const FolderWalkLimits capped{20, nullptr};
  EXPECT_EQ(scan_audio_folder(dir.path(), found, capped), FolderWalkEnd::TooManyEntries);
  EXPECT_EQ(folder_walk_message(FolderWalkEnd::TooManyEntries, "/m", capped),
            "Folder scan stopped: /m holds more than 20 files and folders; choose a folder with your music only");

  found.clear();
  EXPECT_EQ(scan_audio_folder(dir.path(), found, FolderWalkLimits{30, nullptr}), FolderWalkEnd::Complete);
  EXPECT_EQ(found.size(), 30u);

  std::atomic<bool> stop{true};
  found.clear();
  EXPECT_EQ(scan_audio_folder(dir.path(), found, FolderWalkLimits{kMaxFolderWalkEntries, &stop}),
            FolderWalkEnd::Stopped);
  EXPECT_TRUE(found.empty());
}

using FolderImportTest = LibraryTest;

TEST_F(FolderImportTest, ImportsStopWhenTheLibraryIsAskedToStop) {
  const fs::path music = dir.path() / "music";
  fs::create_directories(music);
  touch(music / "a.mp3");
  library->request_stop();
  const FolderImportResult folder = library_import_folder(*library, music);
  EXPECT_EQ(folder.inserted, 0u);
  EXPECT_EQ(folder.stopped, "Import cancelled");
  const std::vector<fs::path> paths{music / "a.mp3"};
  const PathImportResult listed = library_import_paths(*library, paths);
  EXPECT_TRUE(listed.tracks.empty());
  EXPECT_EQ(listed.stopped, "Import cancelled");
}

}  // namespace
}  // namespace qv::test
