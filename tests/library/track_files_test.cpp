// The LRC lyrics file as text, or the reason it cannot be.
#include "library/track_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace qv::test {
namespace {

std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const auto path = dir.path() / name;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // caller reads the returned path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(LyricsFile, AnswersTheTextOrTheReason) {
  TempDir dir;
  const std::string lrc = "[00:01.00]Héllo\n[00:02.50]wörld ♪\n";
  auto read = read_lyrics_lrc(write_file(dir, "song.lrc", lrc));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, lrc);

  // An empty path counts as success with empty text, unlike the named but absent file below, which
  // is an error.
  auto empty_path = read_lyrics_lrc("");
  ASSERT_TRUE(empty_path.ok());
  EXPECT_EQ(*empty_path, "");

  // E9 opens a three-byte UTF-8 sequence, but the plain letter l follows.
  EXPECT_EQ(read_lyrics_lrc(write_file(dir, "latin1.lrc", "[00:01.00]H\xe9llo")).error(),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_lyrics_lrc((dir.path() / "none.lrc").string()).error(), "No such file or directory");
}

}  // namespace
}  // namespace qv::test
