// Tests of the data folder rule with made-up environments. Test thread only.
#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "temp_dir.h"

namespace qv {
namespace {

// Exercises three functions in the order a program would use them: choose_data_folder picks a path
// from environment lookups, create_data_folder makes it, and check_data_folder judges what it
// holds. The choice is tested through a map captured by value, so the real environment has no part
// in it, and a name that is missing (nullopt) stays distinct from one set to an empty string.
// Creation and judging run on real folders below a TempDir, where file modes and links can be read
// back.
Environment fake_environment(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The candidates are tried in order, and a row wins by setting several at once: with all three
// set, /tmp/x from LOCALAPPDATA beats /xdg and /home/u.
TEST(DataFolder, FollowsLocalAppDataThenTheDesktopFolderThenTheTemporaryFolder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* folder;
  };
  // Empty and missing differ by variable: an empty LOCALAPPDATA still counts as set and gives a
  // relative path, while an empty HOME falls through to the temporary folder just as a missing one
  // does.
  const std::vector<Case> cases = {
      {"LOCALAPPDATA wins", {{"LOCALAPPDATA", "/tmp/x"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/tmp/x/Quorvane"},
      {"empty LOCALAPPDATA is the relative folder", {{"LOCALAPPDATA", ""}, {"HOME", "/home/u"}}, "Quorvane"},
      {"LOCALAPPDATA that is not UTF-8 counts as unset", {{"LOCALAPPDATA", "/tmp/\xff"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/quorvane"},
      {"XDG data folder, nothing appended but our name", {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/xdg/quorvane"},
      {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/quorvane"},
      {"no desktop folder: the user's own name in the temporary folder", {{"TMPDIR", "/var/tmp"}}, "/var/tmp/Quorvane-"},
      {"no desktop folder, no TMPDIR", {{"HOME", ""}}, "/tmp/Quorvane-"},
  };
  for (const Case& c : cases) {
    std::string folder = c.folder;
    // A trailing hyphen marks the rows whose name ends in the effective user id, known only at run
    // time: for id 1000, "/tmp/Quorvane-" becomes "/tmp/Quorvane-1000".
    if (folder.ends_with('-')) folder += std::to_string(::geteuid());
    EXPECT_EQ(choose_data_folder(fake_environment(c.env)), std::filesystem::path(folder)) << c.what;
  }
}

// Track paths are stored as text: a folder whose path is not UTF-8 would give the starter
// tracks paths that name no file. Each such candidate is passed over with a line saying why.
TEST(DataFolder, APathThatIsNotUtf8IsPassedOverWithAMessage) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* folder;
    std::vector<std::string> refused_names;  // what each refusal line names
  };
  // Each bad byte appears in the message as EF BF BD, the UTF-8 form of U+FFFD, so the line itself
  // stays valid text. A refused XDG folder leads to the temporary folder even though HOME is
  // usable, and a bad TMPDIR is replaced by /tmp without any line.
  const std::vector<Case> cases = {
      {"home folder", {{"HOME", "/home/\xe9t\xe9"}, {"TMPDIR", "/var/tmp"}}, "/var/tmp/Quorvane-",
       {"/home/\xEF\xBF\xBDt\xEF\xBF\xBD/.local/share/quorvane"}},
      {"XDG data folder", {{"XDG_DATA_HOME", "/xdg/\xff"}, {"HOME", "/home/u"}}, "/tmp/Quorvane-",
       {"/xdg/\xEF\xBF\xBD/quorvane"}},
      {"LOCALAPPDATA and home folder",
       {{"LOCALAPPDATA", "/l/\xff"}, {"HOME", "/h/\xff"}},
       "/tmp/Quorvane-",
       {"LOCALAPPDATA /l/\xEF\xBF\xBD", "/h/\xEF\xBF\xBD/.local/share/quorvane"}},
      {"temporary folder", {{"HOME", ""}, {"TMPDIR", "/t\xff"}}, "/tmp/Quorvane-", {}},
      {"nothing refused", {{"HOME", "/home/u"}}, "/home/u/.local/share/quorvane", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> refused;
    std::string folder = c.folder;
    if (folder.ends_with('-')) folder += std::to_string(::geteuid());
    EXPECT_EQ(choose_data_folder(fake_environment(c.env), &refused), std::filesystem::path(folder)) << c.what;
    // The sizes must agree before the loop below uses one index for both lists; the order of the
    // lines is the order in which the candidates were tried.
    ASSERT_EQ(refused.size(), c.refused_names.size()) << c.what;
    for (size_t i = 0; i < refused.size(); ++i) {
      EXPECT_NE(refused[i].find(c.refused_names[i]), std::string::npos) << refused[i];
      EXPECT_NE(refused[i].find("is not valid UTF-8"), std::string::npos) << refused[i];
    }
  }
}

// Neither "share" nor "quorvane" exists beforehand, so both are made by the call and both must end
// up with mode 0700.
TEST(DataFolder, IsCreatedForItsUserAloneWithItsMissingParents) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.path() / "share" / "quorvane";
  ASSERT_TRUE(create_data_folder(folder).ok());
  for (const std::filesystem::path& p : {folder, folder.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask 07777 drops the file type bits but keeps setuid, setgid and sticky, so a stray
    // special bit fails the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  // An existing folder keeps the mode its user gave it.
  ::chmod(folder.c_str(), 0750);
  ASSERT_TRUE(create_data_folder(folder).ok());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // A file in the way is an error.
  std::ofstream(dir.path() / "file") << "x";
  // Two ways a file blocks creation: it has the folder's own name, or it stands where a parent
  // folder is needed.
  EXPECT_FALSE(create_data_folder(dir.path() / "file").ok());
  EXPECT_FALSE(create_data_folder(dir.path() / "file" / "below").ok());
}

// Whoever can write the folder or put a link in place of one of its files could choose what the
// program reads: such a folder is refused whole, naming what is wrong.
TEST(DataFolder, IsRefusedWhenSomeoneElseCouldHaveWrittenWhatItHolds) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* error;  // "" when the folder is taken
  };
  const Case cases[] = {
      {"a folder of the user's alone", [](const std::filesystem::path&) {}, ""},
      {"the folder writable by all", [](const std::filesystem::path& f) { ::chmod(f.c_str(), 0777); },
       "can be written by other users (mode 0777)"},
      {"a link in place of the library",
       [](const std::filesystem::path& f) {
         // The link's target exists, so the refusal is for the link and not for a missing file.
         std::ofstream(f.parent_path() / "other.sqlite") << "";
         std::filesystem::create_symlink(f.parent_path() / "other.sqlite", f / "quorvane_library.sqlite");
       },
       "quorvane_library.sqlite is a link"},
      {"a link in place of the library's journal",
       [](const std::filesystem::path& f) { std::filesystem::create_symlink("/etc/passwd", f / "quorvane_library.sqlite-wal"); },
       "quorvane_library.sqlite-wal is a link"},
      {"a link in place of the lock", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/etc/passwd", f / "quorvane.lock"); },
       "quorvane.lock is a link"},
      {"a mapping file writable by all",
       [](const std::filesystem::path& f) {
         // The temporary stream closes at the end of this statement. The mode is then set by
         // chmod, since the umask would otherwise filter the write bits out.
         std::ofstream(f / "midi_mappings.json") << "[]";
         ::chmod((f / "midi_mappings.json").c_str(), 0666);
       },
       "midi_mappings.json can be written by other users"},
      {"a recordings folder writable by all",
       [](const std::filesystem::path& f) {
         std::filesystem::create_directory(f / "recordings");
         ::chmod((f / "recordings").c_str(), 0777);
       },
       "recordings can be written by other users"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "Quorvane";
    // Creation leaves the folder acceptable, as the first row proves, so a later refusal comes
    // from that row's spoil step.
    ASSERT_TRUE(create_data_folder(folder));
    c.spoil(folder);
    Status judged = check_data_folder(folder);
    if (*c.error == '\0') {
      EXPECT_TRUE(judged) << c.what << ": " << judged.error();
    } else {
      // Stops here if the folder was accepted, because the next line reads the error.
      ASSERT_FALSE(judged) << c.what;
      EXPECT_NE(judged.error().find(c.error), std::string::npos) << c.what << ": " << judged.error();
    }
  }
}

}  // namespace
}  // namespace qv
