// The waveform cache file as raw bytes and the LRC lyrics as text.
#include "library/track_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace qv::test {
namespace {

std::string write_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const auto path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(WaveformFile, AnswersTheBytesOfAFileWithHeaderAndMagic) {
  TempDir dir;
  std::string bytes = "QVWF" + std::string(60, '\0');
  bytes[8] = '\x44';
  bytes += std::string(6 * 441, '\x7f');
  auto read = read_qvwf_file(write_file(dir, "ok.qvwf", bytes));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), bytes);

  auto exactly_header = read_qvwf_file(write_file(dir, "64.qvwf", "QVWF" + std::string(60, 'x')));
  ASSERT_TRUE(exactly_header.ok());
  EXPECT_EQ(exactly_header->size(), 64u);
}

TEST(WaveformFile, RefusesShortFilesAndOtherMagic) {
  TempDir dir;
  const std::pair<const char*, std::string> cases[] = {
      {"short.qvwf", "QVWF" + std::string(59, 'x')},
      {"magic.qvwf", "QVWX" + std::string(100, 'x')},
      {"empty.qvwf", ""},
  };
  for (const auto& [name, bytes] : cases) {
    auto read = read_qvwf_file(write_file(dir, name, bytes));
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error(), "Invalid QVWF waveform cache file") << name;
  }
  EXPECT_EQ(read_qvwf_file((dir.path() / "missing.qvwf").string()).error(), "No such file or directory");
  EXPECT_EQ(read_qvwf_file(dir.path().string()).error(), "Is a directory");
}

TEST(LyricsFile, AnswersTheTextOrTheReason) {
  TempDir dir;
  const std::string lrc = "[00:01.00]Héllo\n[00:02.50]wörld ♪\n";
  auto read = read_lyrics_lrc(write_file(dir, "song.lrc", lrc));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, lrc);

  auto empty_path = read_lyrics_lrc("");
  ASSERT_TRUE(empty_path.ok());
  EXPECT_EQ(*empty_path, "");

  EXPECT_EQ(read_lyrics_lrc(write_file(dir, "latin1.lrc", "[00:01.00]H\xe9llo")).error(),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_lyrics_lrc((dir.path() / "none.lrc").string()).error(), "No such file or directory");
}

}  // namespace
}  // namespace qv::test
