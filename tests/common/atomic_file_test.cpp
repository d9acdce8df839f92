#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace qv {
namespace {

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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // A folder that does not exist.
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "f", std::string_view("x")).ok());
}

}  // namespace
}  // namespace qv
