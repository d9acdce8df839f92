// The bounded side-file read: what it refuses before reading, and that it never reads past
// its cap even from a file that grows while it is read. Test thread only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/bounded_file_read.h"
#include "temp_dir.h"

namespace qv {
namespace {

std::string write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(BoundedFileRead, ReadsRegularFilesUpToTheCap) {
  test::TempDir dir;
  const struct {
    std::string bytes;
    uint64_t cap;
  } cases[] = {{"", 0}, {"abc", 3}, {"abc", 100}, {std::string(200000, 'q'), 200000}};
  for (const auto& c : cases) {
    Result<std::string> got = read_file_bounded(write_file(dir.path() / "f", c.bytes), c.cap);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.bytes);
  }
}

TEST(BoundedFileRead, RefusesWhatIsNotARegularFileUnderTheCap) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    uint64_t cap;
    std::string error;
  } cases[] = {
      // A FIFO without a writer would block an ordinary open for good.
      {fifo, kMiB, "Not a regular file"},
      {"/dev/zero", kMiB, "Not a regular file"},
      {"/dev/null", kMiB, "Not a regular file"},
      {dir.path().string(), kMiB, std::strerror(EISDIR)},
      {(dir.path() / "none").string(), kMiB, std::strerror(ENOENT)},
      {write_file(dir.path() / "four", "four"), 3, "File is larger than the 3 bytes limit"},
      {write_file(dir.path() / "big", std::string(kMiB + 1, 'x')), kMiB, "File is larger than the 1 MiB limit"},
      {(dir.path() / "four").string() + std::string(1, '\0') + "x", kMiB, std::strerror(EINVAL)},
  };
  for (const auto& c : cases) {
    Result<std::string> got = read_file_bounded(c.path, c.cap);
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
}

TEST(BoundedFileRead, AFileThatGrowsPastTheCapWhileOpenIsRefused) {
  test::TempDir dir;
  const std::string path = write_file(dir.path() / "grows", "0123456789");
  Result<BoundedFile> file = BoundedFile::open(path, 16);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->size_at_open(), 10u);
  std::string head;
  ASSERT_TRUE(file->read_some(head, 4).ok());
  EXPECT_EQ(head, "0123");
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1000, 'g');
  std::string rest;
  Status status = file->read_rest(rest);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "File is larger than the 16 bytes limit");
  // Never more than one byte past the cap is taken in.
  EXPECT_LE(head.size() + rest.size(), 17u);
}

}  // namespace
}  // namespace qv
