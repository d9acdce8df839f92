// What counts as this user's own file or folder: owner, write bits, links in a file's place and
// links made by someone else. Cases that give a file to another user need root (as in CI); they
// are skipped elsewhere. Test thread only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/bounded_file_read.h"
#include "common/own_files.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A uid and gid that no account on a test machine has.
constexpr uid_t kStranger = 54321;

// Asks for the effective uid, because that is the one the kernel goes by when a row calls chown or
// lchown to give something away.
bool is_root() { return ::geteuid() == 0; }

// Folds the result of the open into one text: "" when the file was taken, the error otherwise. The
// descriptor is closed before returning, so looping over many rows leaves none open.
std::string opened_error(const fs::path& path, int flags) {
  Result<int> fd = open_own_file(path, flags);
  if (fd) ::close(*fd);
  return fd ? "" : fd.error();
}

TEST(OwnFiles, AFileIsTheUsersOwnOnlyWhenNoOneElseCanHaveWrittenIt) {
  struct Case {
    const char* what;
    // Receives the path that will be opened and has to put something there itself. It answers
    // nothing, since the loop has already fixed the path.
    std::function<void(const fs::path&)> make;
    const char* error;  // "" when the file is taken
    bool needs_root;
  };
  // Rows that depend on a mode call chmod after creating the file, because the mode given at
  // creation is cut down by the umask. Without it, 0666 could come out as 0644 and the row would
  // test something else.
  const Case cases[] = {
      {"the user's 0600 file", [](const fs::path& p) { std::ofstream(p) << "x"; ::chmod(p.c_str(), 0600); }, "", false},
      {"readable by all is still the user's", [](const fs::path& p) { std::ofstream(p) << "x"; ::chmod(p.c_str(), 0644); }, "", false},
      {"writable by others", [](const fs::path& p) { std::ofstream(p) << "x"; ::chmod(p.c_str(), 0666); },
       "can be written by other users (mode 0666)", false},
      {"writable by a group that is not the user's own",
       [](const fs::path& p) {
         // A uid of -1 tells chown to leave the owner alone, so the file still belongs to the user
         // and only its group is foreign. The refusal must then come from the group's write bit:
         // in 0660 the others' digit is 0.
         std::ofstream(p) << "x";
         (void)::chown(p.c_str(), static_cast<uid_t>(-1), kStranger);
         ::chmod(p.c_str(), 0660);
       },
       "can be written by the group 54321 (mode 0660)", true},
      {"another user's", [](const fs::path& p) { std::ofstream(p) << "x"; (void)::chown(p.c_str(), kStranger, kStranger); },
       "belongs to another user (uid 54321)", true},
      {"a link in its place", [](const fs::path& p) {
         // The target is an ordinary file of the user's, so the link itself is the one reason left
         // for refusing the path.
         std::ofstream(p.string() + ".target") << "x";
         fs::create_symlink(p.string() + ".target", p);
       },
       "is a link", false},
      {"a FIFO, refused without waiting for a writer", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       "is not a regular file", false},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a regular file", false},
  };
  // All rows use the same file name, so each gets a new folder and starts without the file that
  // the row before it made.
  for (const Case& c : cases) {
    // A skipped row leaves no trace in the result: a pass without root says nothing about the rows
    // that need it.
    if (c.needs_root && !is_root()) continue;
    test::TempDir dir;
    const fs::path file = dir.path() / "quorvane_library.sqlite";
    c.make(file);
    // A plain read-only open of a FIFO blocks until a writer appears, and none does here. If
    // open_own_file waited, the FIFO row would hang the run instead of failing.
    const std::string error = opened_error(file, O_RDONLY);
    // Looks at the first character because c.error is a plain pointer; comparing it with "" by ==
    // would compare addresses.
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.what;
    } else {
      // The expected text is a fragment, so wording around it may change, but the message has to
      // hold both the reason and the path.
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find(file.string()), std::string::npos) << c.what << " names the file: " << error;
    }
  }
}

TEST(OwnFiles, AMissingFileIsMadeForTheUserAloneAndReadsGoThroughTheSameRule) {
  test::TempDir dir;
  const fs::path file = dir.path() / "quorvane.lock";
  // The call passes no mode, so the permissions of a file made through O_CREAT are chosen inside
  // open_own_file; the stat below shows which.
  Result<int> fd = open_own_file(file, O_RDWR | O_CREAT);
  ASSERT_TRUE(fd) << fd.error();
  ::close(*fd);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // st_mode also holds the file type, which the mask 0777 removes. What remains must be 0600: read
  // and write for the owner, nothing for the group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A link planted in place of a mapping file is not read through.
  std::ofstream(dir.path() / "elsewhere.json") << "[]";
  fs::create_symlink(dir.path() / "elsewhere.json", dir.path() / "midi_mappings.json");
  // The target holds two bytes, far below the limit of 1024, so size cannot be what stops this
  // read. It differs from the last read of this test in the FileOwner argument alone.
  Result<std::string> read = read_file_bounded(dir.path() / "midi_mappings.json", 1024, FileOwner::ThisUser);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("is a link"), std::string::npos) << read.error();
  EXPECT_TRUE(read_file_bounded(dir.path() / "midi_mappings.json", 1024));  // anyone's files still follow links
}

TEST(OwnFiles, AFolderIsTheUsersOwnWhenItAndAnyLinkToItAreTheUsers) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // answers the folder to judge
    const char* error;
    bool needs_root;
  };
  // create_directory asks for 0777 less the umask, hence the chmod in rows that need an exact
  // mode. The row with the folder on another disk sets none and counts on the umask to take away
  // the write bit of others.
  const Case cases[] = {
      {"the user's 0700 folder", [](const fs::path& d) { fs::create_directory(d / "q"); ::chmod((d / "q").c_str(), 0700); return d / "q"; }, "", false},
      {"0777", [](const fs::path& d) { fs::create_directory(d / "q"); ::chmod((d / "q").c_str(), 0777); return d / "q"; },
       "can be written by other users (mode 0777)", false},
      {"the user's link to the user's folder on another disk",
       [](const fs::path& d) { fs::create_directory(d / "disk"); fs::create_directory_symlink(d / "disk", d / "q"); return d / "q"; }, "", false},
      {"the user's link to a 0777 folder",
       [](const fs::path& d) { fs::create_directory(d / "disk"); ::chmod((d / "disk").c_str(), 0777); fs::create_directory_symlink(d / "disk", d / "q"); return d / "q"; },
       "can be written by other users", false},
      {"another user's folder",
       [](const fs::path& d) { fs::create_directory(d / "q"); (void)::chown((d / "q").c_str(), kStranger, kStranger); return d / "q"; },
       "belongs to another user (uid 54321)", true},
      {"a link made by another user to one of the user's folders",
       [](const fs::path& d) {
         // The folder stays the user's and only the link changes hands. lchown acts on the link
         // itself, where chown would follow it and give away the folder, and the row would then
         // meet a different refusal.
         fs::create_directory(d / "mine");
         fs::create_directory_symlink(d / "mine", d / "q");
         (void)::lchown((d / "q").c_str(), kStranger, kStranger);
         return d / "q";
       },
       "is a link made by another user (uid 54321)", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !is_root()) continue;
    test::TempDir dir;
    const fs::path folder = c.make(dir.path());
    Status judged = check_own_folder(folder);
    if (*c.error == '\0') {
      EXPECT_TRUE(judged) << c.what << ": " << judged.error();
    } else {
      // ASSERT leaves the whole test, not just this row, so after an unexpected acceptance the
      // remaining rows are not judged.
      ASSERT_FALSE(judged) << c.what;
      EXPECT_NE(judged.error().find(c.error), std::string::npos) << c.what << ": " << judged.error();
    }
  }
}

// The message is the user's way out: it says what to run.
TEST(OwnFiles, TheMessageSaysHowToMendIt) {
  test::TempDir dir;
  // The space and the quote make the name one that a shell would split or misread if it were
  // pasted bare into a command.
  const fs::path folder = dir.path() / "it's here";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  Status judged = check_own_folder(folder);
  ASSERT_FALSE(judged);
  // Inside single quotes a shell has no escape for a quote, so the quoting is closed, \' is added
  // and the quoting opens again: it's here becomes 'it'\''s here'. On this folder go-w turns 0777
  // into 0755.
  EXPECT_NE(judged.error().find("run chmod go-w '" + dir.path().string() + "/it'\\''s here'"), std::string::npos)
      << judged.error();
}

// Whoever can write a folder above the data folder can rename it away and put one of theirs in its
// place while the program runs: every folder and link on the way is judged, links followed as the
// system follows them, and the error names the folder and the data folder.
TEST(OwnFiles, EveryFolderAndLinkAboveTheDataFolderIsRootsOrTheUsersAndWrittenByNoOneElse) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // answers the data folder
    const char* error;                                // "" when it is taken; "{d}" stands for the test folder
    bool needs_root;
  };
  // Makes missing parents too, but sets the mode of the last folder alone; parents that are
  // created on the way get the umask's mode, and folders already there keep theirs. Answers the
  // path so that a row can append to it.
  const auto folder = [](const fs::path& p, mode_t mode) {
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
    return p;
  };
  // Two rows put something at the data folder's own path; in the others its last part does not
  // exist yet and the check must still judge what lies above. The sticky row passes because in
  // such a folder an entry can be renamed or removed only by its owner, the folder's owner or
  // root.
  const Case cases[] = {
      {"folders of the user's, none writable by others", [&](const fs::path& d) { return folder(d / "a", 0755) / "Quorvane"; }, "", false},
      {"a folder above writable by all",
       [&](const fs::path& d) { return folder(d / "a", 0777) / "Quorvane"; },
       "The folder {d}/a above the data folder {d}/a/Quorvane can be written by other users (mode 0777)", false},
      {"a folder above writable by all with the sticky bit, as /tmp",
       [&](const fs::path& d) { return folder(d / "a", 01777) / "Quorvane"; }, "", false},
      {"a folder two levels above writable by all, the data folder made already",
       [&](const fs::path& d) {
         // The direct parent b is not writable by others, so stopping there would miss a, which is
         // one level higher.
         folder(d / "a", 0777);
         return folder(d / "a" / "b" / "Quorvane", 0700);
       },
       "The folder {d}/a above", false},
      {"the user's link on the way to a folder writable by all",
       [&](const fs::path& d) {
         // The path handed over mentions link but not shared. Only following the link to
         // shared/inner and judging the folders above that target brings shared to light; inner
         // itself is 0700.
         folder(d / "shared", 0777);
         folder(d / "shared" / "inner", 0700);
         fs::create_directory_symlink(d / "shared" / "inner", d / "link");
         return d / "link" / "Quorvane";
       },
       "The folder {d}/shared above", false},
      {"a relative link up and across to a folder writable by all",
       [&](const fs::path& d) {
         // A relative target counts from the folder that holds the link: ../open read from x leads
         // to {d}/open. Taken from the working directory it would lead elsewhere.
         folder(d / "x", 0755);
         folder(d / "open", 0777);
         fs::create_directory_symlink("../open", d / "x" / "up");
         return d / "x" / "up" / "Quorvane";
       },
       "The folder {d}/open above", false},
      {"the user's link in place of the data folder, to a folder below one writable by all",
       [&](const fs::path& d) {
         // The folder helper would set the mode of data alone, so shared is opened up by its own
         // chmod. The last part of the path is itself a link here, and the parents of its target
         // count as well.
         folder(d / "shared" / "data", 0700);
         ::chmod((d / "shared").c_str(), 0777);
         fs::create_directory_symlink(d / "shared" / "data", d / "Quorvane");
         return d / "Quorvane";
       },
       "The folder {d}/shared above", false},
      {"links that lead round in a circle",
       [&](const fs::path& d) {
         // The first link is made while its target is still missing, which symlinks allow.
         // Following one leads to two and back again, so a walk without a limit would not end.
         fs::create_directory_symlink(d / "two", d / "one");
         fs::create_directory_symlink(d / "one", d / "two");
         return d / "one" / "Quorvane";
       },
       "Too many levels of symbolic links", false},
      {"a folder above of another user's",
       [&](const fs::path& d) {
         (void)::chown(folder(d / "a", 0755).c_str(), kStranger, kStranger);
         return d / "a" / "Quorvane";
       },
       "The folder {d}/a above the data folder {d}/a/Quorvane belongs to another user (uid 54321)", true},
      {"a folder above writable by a group that is not the user's own",
       [&](const fs::path& d) {
         // The owner stays the user, as -1 leaves the uid alone. In 0775 others cannot write, so
         // the group's 7 is the one cause for refusal.
         const fs::path a = folder(d / "a", 0775);
         (void)::chown(a.c_str(), static_cast<uid_t>(-1), kStranger);
         ::chmod(a.c_str(), 0775);
         return a / "Quorvane";
       },
       "can be written by the group 54321 (mode 0775)", true},
      {"a link on the way made by another user",
       [&](const fs::path& d) {
         // The folder real is the user's and has mode 0755, so the refusal can come from the link
         // alone, and the message must speak of a link and not of a folder.
         folder(d / "real", 0755);
         fs::create_directory_symlink(d / "real", d / "theirs");
         (void)::lchown((d / "theirs").c_str(), kStranger, kStranger);
         return d / "theirs" / "Quorvane";
       },
       "The link {d}/theirs on the way to the data folder {d}/theirs/Quorvane was made by another user (uid 54321)", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !is_root()) continue;
    test::TempDir dir;
    const fs::path data = c.make(dir.path());
    // The check gets just a path and cannot know where the test folder begins, so rows that expect
    // acceptance also need the folders holding the TempDir to pass.
    Status judged = check_folders_above(data);
    std::string expected = c.error;
    // Fills in every {d}, three characters long, until none is found; a row may hold two. The loop
    // ends because the test folder's path does not contain {d} itself.
    for (size_t at; (at = expected.find("{d}")) != std::string::npos;) expected.replace(at, 3, dir.path().string());
    if (expected.empty()) {
      EXPECT_TRUE(judged) << c.what << ": " << judged.error();
    } else {
      ASSERT_FALSE(judged) << c.what;
      EXPECT_NE(judged.error().find(expected), std::string::npos) << c.what << ": " << judged.error();
    }
  }
  // The way out is named.
  test::TempDir dir;
  const fs::path open = folder(dir.path() / "open", 0777);
  const Status judged = check_folders_above(open / "Quorvane");
  ASSERT_FALSE(judged);
  // Both remedies are named for a folder at 0777: o-w makes it 0775, and +t makes it 01777, the
  // mode that the sticky row above accepts.
  EXPECT_NE(judged.error().find("run chmod o-w '" + open.string() + "' (or chmod +t '" + open.string() +
                                "'), or point XDG_DATA_HOME (or LOCALAPPDATA) at a folder of your own"),
            std::string::npos)
      << judged.error();
}

}  // namespace
}  // namespace qv
