// The kept bridge token: the same token at every start on one folder, a new one whenever the
// stored file could be known to anyone else. Test thread only.
#include "app/bridge_token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(KeptBridgeToken, StaysTheSameAcrossStartsAndIsReadableByItsOwnerAlone) {
  test::TempDir dir;
  const std::string first = kept_bridge_token(dir.path());
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode_of(dir.path() / kBridgeTokenFileName), 0600u);
  EXPECT_EQ(kept_bridge_token(dir.path()), first);
}

TEST(KeptBridgeToken, AFileOthersCouldReadOrOneThatHoldsNoTokenIsReplaced) {
  test::TempDir dir;
  const fs::path path = dir.path() / kBridgeTokenFileName;
  const std::string known = std::string(32, 'a');

  std::ofstream(path) << known;
  ::chmod(path.c_str(), 0644);
  const std::string after_shared = kept_bridge_token(dir.path());
  EXPECT_NE(after_shared, known);
  EXPECT_EQ(mode_of(path), 0600u);

  for (const std::string& junk : {std::string(31, 'a'), std::string(32, 'A'), known + "\n", std::string()}) {
    std::ofstream(path, std::ios::trunc) << junk;
    ::chmod(path.c_str(), 0600);
    EXPECT_NE(kept_bridge_token(dir.path()), junk) << junk;
  }

  // A link is not followed, even to a private file holding a token.
  const fs::path elsewhere = dir.path() / "elsewhere";
  std::ofstream(elsewhere) << known;
  ::chmod(elsewhere.c_str(), 0600);
  fs::remove(path);
  fs::create_symlink(elsewhere, path);
  EXPECT_NE(kept_bridge_token(dir.path()), known);
}

}  // namespace
}  // namespace qv
