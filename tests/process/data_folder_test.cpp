// The program refuses a data folder that is not its user's alone, before it opens anything in it,
// and what it makes there is for its user alone. The cases that play another user need root (as
// in CI); they are skipped elsewhere. Test thread only.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "program_fixture.h"

namespace qv {
namespace {

constexpr uid_t kStranger = 54321;

class DataFolderProgram : public HeadlessProgram {
 protected:
  // Starts the program and expects it to end by itself with status 1; answers what it printed on
  // standard error.
  std::string refused_start(const std::string& name, uid_t run_as = 0) {
    test::Child child;
    test::ChildOptions options;
    options.env = {"QUORVANE_PORT=0", "PULSE_SERVER=unix:" + (dir_.path() / "no-pulse").string()};
    options.env.insert(options.env.end(), extra_env_.begin(), extra_env_.end());
    options.stdout_path = dir_.path() / (name + ".out");
    options.stderr_path = dir_.path() / (name + ".err");
    options.run_as = run_as;
    test::spawn(child, {QV_QUORVANE_EXE, "--headless"}, options);
    if (!child.reap(120s)) {
      ADD_FAILURE() << name << " did not end";
      return "";
    }
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 1)
        << name << " ended with status " << *child.status << ": " << stderr_of(name);
    EXPECT_EQ(test::read_text_file(options.stdout_path), "") << name << " printed its page address";
    return stderr_of(name);
  }

  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
};

TEST_F(DataFolderProgram, AFolderSomeoneElseCouldWriteIsRefusedWithWhatToDo) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // the data folder, already made 0700
    const char* error;
    bool needs_root;
  };
  const Case cases[] = {
      {"another user's folder", [](const fs::path& f) { (void)::chown(f.c_str(), kStranger, kStranger); },
       "belongs to another user (uid 54321)", true},
      {"a folder writable by all", [](const fs::path& f) { ::chmod(f.c_str(), 0777); },
       "can be written by other users (mode 0777): Quorvane keeps its data only where no one else can change it; run chmod go-w",
       false},
      {"a link in place of the library",
       [](const fs::path& f) { fs::create_symlink(f.parent_path() / "elsewhere.sqlite", f / "quorvane_library.sqlite"); },
       "quorvane_library.sqlite is a link", false},
      {"a folder above it writable by all", [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0777); },
       "above the data folder", false},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    const fs::path local = dir_.path() / c.what;
    const fs::path data = local / "Quorvane";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0700);
    c.make(data);
    const mode_t mode = mode_of(data);
    extra_env_ = {"LOCALAPPDATA=" + local.string()};
    const std::string err = refused_start(c.what);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(data.string()), std::string::npos) << c.what << " names the folder: " << err;
    // Nothing made, opened or changed there.
    EXPECT_FALSE(fs::exists(data / "quorvane.lock")) << c.what;
    EXPECT_FALSE(fs::exists(local / "elsewhere.sqlite")) << c.what;
    EXPECT_EQ(mode_of(data), mode) << c.what;
  }
}

// With no per-user folder named, the program falls back to the shared temporary folder under a
// name of the user's own, which another user may have made first.
TEST_F(DataFolderProgram, TheTemporaryFolderFallbackIsTheUsersOwnOrNothing) {
  const fs::path tmp = dir_.path() / "tmp";
  fs::create_directories(tmp);
  ::chmod(tmp.c_str(), 01777);
  extra_env_ = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR=" + tmp.string()};
  const fs::path mine = tmp / ("Quorvane-" + std::to_string(::geteuid()));

  if (::geteuid() == 0) {
    fs::create_directory(mine);
    ::chmod(mine.c_str(), 0777);
    (void)::chown(mine.c_str(), kStranger, kStranger);
    const std::string err = refused_start("planted");
    EXPECT_NE(err.find(mine.string() + " belongs to another user (uid 54321)"), std::string::npos) << err;
    fs::remove(mine);
  }

  // A shared "Quorvane" folder of the old name is passed by.
  fs::create_directory(tmp / "Quorvane");
  ::chmod((tmp / "Quorvane").c_str(), 0777);
  test::Child program;
  ASSERT_TRUE(start(program, "fallback")) << stderr_of("fallback");
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  EXPECT_EQ(mode_of(mine), 0700u);
  EXPECT_TRUE(fs::is_empty(tmp / "Quorvane"));
  // What the program made in it is its user's alone, the library's journal files included.
  // (A file that an analysis still running renamed away meanwhile is passed over.)
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(mine, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    EXPECT_EQ(info.st_mode & 07777, S_ISDIR(info.st_mode) ? 0700u : 0600u) << it->path();
  }
}

// A program that cannot take the folder's lock for a reason other than another program holding
// it does not know whether it is alone there: it stops, instead of serving beside another one.
TEST_F(DataFolderProgram, ALockThatCannotBeTakenStopsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "plays another user: needs root";
  // The other user must reach the program through the build's folders.
  test::Child probe;
  test::ChildOptions probe_options;
  probe_options.run_as = kStranger;
  test::spawn(probe, {"/usr/bin/test", "-x", QV_QUORVANE_EXE}, probe_options);
  ASSERT_TRUE(probe.reap(120s));
  if (!WIFEXITED(*probe.status) || WEXITSTATUS(*probe.status) != 0) GTEST_SKIP() << "the build is not reachable by another user";

  // A read-only data folder of that user's, in a folder that user can reach.
  const fs::path local = dir_.path() / "readonly";
  const fs::path data = local / "Quorvane";
  fs::create_directories(data);
  ::chmod(dir_.path().c_str(), 0755);
  for (const fs::path& p : {local, data}) (void)::chown(p.c_str(), kStranger, kStranger);
  ::chmod(local.c_str(), 0700);
  ::chmod(data.c_str(), 0500);
  extra_env_ = {"LOCALAPPDATA=" + local.string(), "HOME=" + local.string(), "XDG_RUNTIME_DIR=" + local.string()};
  const std::string err = refused_start("readonly", kStranger);
  EXPECT_NE(err.find("quorvane: the data folder " + data.string() + " cannot be locked for this program alone"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
  ::chmod(dir_.path().c_str(), 0700);
}

}  // namespace
}  // namespace qv
