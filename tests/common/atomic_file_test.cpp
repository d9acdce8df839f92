/*
 * Runs the atomic file replacement against real directories, once through the one-call helper and
 * once through a writer object whose create, write and commit steps are separate. Each test works
 * in its own temporary directory and looks at the entries left there as well as at file contents,
 * because a stray temporary file shows up only as an extra entry. The last test forks a child that
 * dies in mid-write, then runs the leftover sweep while this process holds an uncommitted write of
 * its own.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace qv {
namespace {

// A file that cannot be opened reads as an empty string, not as an error, so the expected text in
// a check has to be non-empty.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
  test::TempDir dir;
  const auto path = dir.path() / "manifest.json";
  ASSERT_TRUE(write_file_atomic(path, std::string_view("first")).ok());
  ASSERT_TRUE(write_file_atomic(path, std::string_view("second, longer")).ok());
  EXPECT_EQ(read_all(path), "second, longer");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailureKeepsTheOldFileAndReportsTheError) {
  test::TempDir dir;
  const auto path = dir.path() / "file.bin";
  ASSERT_TRUE(write_file_atomic(path, std::string_view("old")).ok());
  // A folder where the final name should be: the rename fails, the temporary goes away.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked / "x") << "keep";
  Status s = write_file_atomic(blocked, std::string_view("new"));
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.error().empty());
  EXPECT_EQ(read_all(path), "old");
  // The two entries are file.bin and blocked. The iterator does not descend, so blocked/x is not
  // counted, and a temporary left beside the target would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // A folder that does not exist.
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "f", std::string_view("x")).ok());
}

TEST(AtomicFile, LeftoversOfAKilledWriterGoAtTheNextStartAndNothingElseDoes) {
  test::TempDir dir;
  const auto store = dir.path() / "playlists";
  std::filesystem::create_directories(store);
  // The child is killed between writing its temporary file and the rename.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must never return into the test runner, or it would run the remaining tests a second
  // time. SIGKILL cannot be caught, so no destructor gets to remove the temporary file.
  if (child == 0) {
    Result<AtomicFileWriter> writer = AtomicFileWriter::create(store / "Set.qvpl");
    if (!writer) ::_exit(1);
    const unsigned char bytes[] = {'{', '}'};
    (void)writer->write(bytes);
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 1 or 2 from the child means it was not killed in mid-write, and the rest of the test
  // would then prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The child's counter went on from this process's, so only the prefix is known.
  std::filesystem::path left;
  for (const auto& e : std::filesystem::directory_iterator(store)) {
    if (e.path().filename().string().starts_with("Set.qvpl.quorvane-tmp-" + std::to_string(child) + "-")) left = e.path();
  }
  ASSERT_FALSE(left.empty());

  // A write of this process still in progress, and names that only look alike (a user's own
  // files among them), stay.
  Result<AtomicFileWriter> own = AtomicFileWriter::create(dir.path() / "midi_mappings.json");
  ASSERT_TRUE(own.ok());
  const char* kept[] = {"My Set.qvpl.tmp-2024-05",
                        "Set.qvpl.tmp-1-2",
                        "a.quorvane-tmp-1-2",
                        "b.quorvane-tmp-1-2-0123456789abcde",
                        "c.quorvane-tmp-1-2-0123456789ABCDEF",
                        "d.quorvane-tmp-x-2-0123456789abcdef",
                        ".quorvane-tmp-1-2-0123456789abcdef",
                        "Set.qvpl"};
  for (const char* name : kept) std::ofstream(store / name) << "keep";
  std::filesystem::create_directories(dir.path() / "dir.quorvane-tmp-1-2-0123456789abcdef");
  std::filesystem::create_symlink(store / "Set.qvpl", store / "link.quorvane-tmp-1-2-0123456789abcdef");

  EXPECT_EQ(remove_atomic_write_leftovers(dir.path()), 1u);
  EXPECT_FALSE(std::filesystem::exists(left));
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(store / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir.quorvane-tmp-1-2-0123456789abcdef"));
  EXPECT_TRUE(std::filesystem::is_symlink(store / "link.quorvane-tmp-1-2-0123456789abcdef"));
  // Committing after the sweep shows that the sweep left this writer's temporary file in place.
  EXPECT_TRUE(own->commit().ok());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "midi_mappings.json"));
}

}  // namespace
}  // namespace qv
