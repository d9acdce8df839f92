// The .qvstem file: exact bytes, the reader's checks (magic, lengths before allocation, flag
// byte) and the writer's replace-by-rename.
#include "stems/stem_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "analysis/half_float.h"
#include "temp_dir.h"

namespace qv {
namespace {

// Reads through stream buffer iterators, which skip no whitespace, so bytes such as 0x0A or 0x20
// are kept. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates the file, so a loop can reuse one path for case after case. The temporary
// stream is destroyed at the end of the statement, which flushes and closes the file before a
// reader opens it.
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// Builds the expected 17 bytes independently of the writer: magic 4, rate 4, frames 8, flag 1. The
// shifts put the low byte first on any host: 44100 is 0xAC44 and becomes 44 AC 00 00.
std::vector<uint8_t> header(uint32_t rate, uint64_t frames, uint8_t flag) {
  std::vector<uint8_t> h{'Q', 'V', 'S', 'T'};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(rate >> (8 * i)));
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<uint8_t>(frames >> (8 * i)));
  h.push_back(flag);
  return h;
}

// Stem k holds left = values[i] * (k + 1) / 8, right = -left, rounded to halves as a
// separation stores them: distinct per stem and channel.
Ref<StemSet> make_set(const std::vector<float>& values, uint32_t rate = 48000, bool flag = false) {
  auto set = make_ref<StemSet>();
  set->frames = values.size();
  set->sample_rate = rate;
  set->model_flag = flag;
  for (size_t k = 0; k < kStemCount; ++k) {
    StemChannelPair& s = set->stems[k];
    s.frames = values.size();
    s.sample_rate = rate;
    for (float v : values) {
      s.halves.push_back(f32_to_f16(v * static_cast<float>(k + 1) / 8.0f));
      s.halves.push_back(f32_to_f16(-v * static_cast<float>(k + 1) / 8.0f));
    }
  }
  return set;
}

// Members are initialised in declaration order, so dir_ must stay above path_, which is built from
// it. GoogleTest makes a new fixture for each test, so no test sees another's file.
class StemCacheFile : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "abc.qvstem";
};

TEST_F(StemCacheFile, ZeroFramesWriteExactlyTheHeader) {
  ASSERT_TRUE(write_stem_cache(path_, *make_set({}, 44100)).ok());
  EXPECT_EQ(file_bytes(path_), header(44100, 0, 0));
  auto read = read_stem_cache(path_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)->frames, 0u);
  EXPECT_EQ((*read)->sample_rate, 44100u);
  // With no blocks to read, each stem must still take its rate from the header.
  for (const StemChannelPair& s : (*read)->stems) {
    EXPECT_TRUE(s.halves.empty());
    EXPECT_EQ(s.sample_rate, 44100u);
  }
}

TEST_F(StemCacheFile, BytesAreHalvesInterleavedPerStemBlock) {
  ASSERT_TRUE(write_stem_cache(path_, *make_set({8.0f, 16.0f}, 48000, true)).ok());
  const std::vector<uint8_t> bytes = file_bytes(path_);
  // A frame takes 20 bytes: five stems, two channels, two bytes a half. Two frames make 17 + 40 =
  // 57.
  ASSERT_EQ(bytes.size(), 17u + 20u * 2u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17), header(48000, 2, 1));
  // Stem k, frame 0: left = k + 1, right = -(k + 1); each block is 4 × N = 8 bytes.
  const uint16_t expected_left[] = {0x3C00, 0x4000, 0x4200, 0x4400, 0x4500};
  // An input of 8.0 makes stem k exactly k + 1, so the expected halves are 1.0 to 5.0 with no
  // rounding. A swapped block or channel would show.
  for (size_t k = 0; k < kStemCount; ++k) {
    const size_t at = 17 + 8 * k;
    EXPECT_EQ(bytes[at] | (bytes[at + 1] << 8), expected_left[k]) << k;
    // Negating a half only sets its top bit, so right is left with 0x8000 added.
    EXPECT_EQ(bytes[at + 2] | (bytes[at + 3] << 8), expected_left[k] | 0x8000) << k;
  }
}

TEST_F(StemCacheFile, ReadsBackTheHalvesItWasGiven) {
  // Stem 0 gets in / 8, rounded to its nearest half when the set was made: the file keeps those
  // halves exactly, overflow to infinity and underflow to zero included.
  const std::vector<float> in{8.0f, 0.8f, 560000.0f, std::ldexp(8.0f, -25)};
  const Ref<StemSet> written = make_set(in);
  ASSERT_TRUE(write_stem_cache(path_, *written).ok());
  auto read = read_stem_cache(path_);
  ASSERT_TRUE(read.ok()) << read.error();
  for (size_t k = 0; k < kStemCount; ++k) EXPECT_EQ((*read)->stems[k].halves, written->stems[k].halves) << k;
  // Frame i has its left sample at 2i and its right at 2i + 1, so index 5 is the right channel of
  // the 560000 frame.
  const std::vector<uint16_t>& vocal = (*read)->stems[0].halves;
  EXPECT_EQ(f16_to_f32(vocal[0]), 1.0f);
  EXPECT_EQ(f16_to_f32(vocal[2]), 0.0999755859375f);
  EXPECT_EQ(f16_to_f32(vocal[4]), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f16_to_f32(vocal[6]), 0.0f);
  EXPECT_EQ(f16_to_f32(vocal[5]), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(f16_to_f32((*read)->stems[4].halves[0]), 5.0f);
  EXPECT_EQ((*read)->stems[4].frames, 4u);
}

TEST_F(StemCacheFile, OnlyFlagByteOneReadsAsModelMade) {
  // The value 2 tells a test for exactly one from a test for non-zero.
  for (const auto& [flag, expected] : {std::pair<uint8_t, bool>{1, true}, {0, false}, {2, false}}) {
    std::vector<uint8_t> bytes = header(44100, 1, flag);
    // One frame of silence, 20 bytes, so that the read succeeds and the flag can be checked.
    bytes.resize(bytes.size() + 20, 0);
    write_bytes(path_, bytes);
    auto read = read_stem_cache(path_);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ((*read)->model_flag, expected) << int{flag};
  }
}

TEST_F(StemCacheFile, RefusesWrongMagicShortFilesAndImpossibleFrameCounts) {
  std::vector<uint8_t> wrong = header(44100, 0, 0);
  wrong[3] = 'X';
  std::vector<uint8_t> partial = header(44100, 3, 0);
  // One byte short of three whole frames: 76 bytes where 77 are needed.
  partial.resize(17 + 20 * 3 - 1, 0);
  // 20 × 2^60 is 2^64 + 2^62, so a 64-bit product wraps to 2^62, still far more than the file
  // holds.
  std::vector<uint8_t> huge = header(44100, uint64_t{1} << 60, 0);       // only 17 bytes follow
  std::vector<uint8_t> overflowing = header(44100, ~uint64_t{0}, 0);     // 17 + 20 N overflows
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"wrong magic", wrong, "Invalid QVSTEM magic"},
      {"short header", std::vector<uint8_t>{'Q', 'V', 'S', 'T', 0}, "failed to fill whole buffer"},
      {"part of the stems", partial, "failed to fill whole buffer"},
      {"N = 2^60", huge, "failed to fill whole buffer"},
      {"N = 2^64 - 1", overflowing, "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    write_bytes(path_, c.bytes);
    auto read = read_stem_cache(path_);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
  EXPECT_FALSE(read_stem_cache(dir_.path() / "missing.qvstem").ok());
  EXPECT_FALSE(read_stem_cache(dir_.path()).ok());  // a folder is not a cache file
}

TEST_F(StemCacheFile, BytesAfterTheLastBlockAreIgnored) {
  std::vector<uint8_t> bytes = header(22050, 1, 0);
  // 42 bytes where one frame needs 37.
  bytes.resize(17 + 20 + 5, 0);
  write_bytes(path_, bytes);
  auto read = read_stem_cache(path_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)->frames, 1u);
  EXPECT_EQ((*read)->sample_rate, 22050u);
}

TEST_F(StemCacheFile, ReplacingALongerFileLeavesExactlyTheNewLength) {
  ASSERT_TRUE(write_stem_cache(path_, *make_set(std::vector<float>(100, 0.5f))).ok());
  // The first file has 2017 bytes and this one 77; overwriting in place without truncating would
  // leave the old tail.
  ASSERT_TRUE(write_stem_cache(path_, *make_set(std::vector<float>(3, 0.25f))).ok());
  EXPECT_EQ(std::filesystem::file_size(path_), 17u + 20u * 3u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(StemCacheFile, CreatesMissingFoldersAndKeepsTheOldFileWhenASetIsRefused) {
  const auto nested = dir_.path() / "cache" / "stems" / "x.qvstem";
  ASSERT_TRUE(write_stem_cache(nested, *make_set({1.0f})).ok());
  EXPECT_EQ(std::filesystem::file_size(nested), 37u);

  Ref<StemSet> broken = make_set({1.0f, 2.0f});
  // The set still claims two frames, but stem 3 now holds three halves instead of four.
  broken->stems[3].halves.pop_back();  // fewer samples than the frame count
  EXPECT_FALSE(write_stem_cache(nested, *broken).ok());
  // A two-frame file would have 57 bytes, so 37 shows that the one-frame file is still there.
  EXPECT_EQ(std::filesystem::file_size(nested), 37u);
}

}  // namespace
}  // namespace qv
