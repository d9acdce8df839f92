// The waveform cache file: header, band bytes, overview, writing and the reader's checks.
#include "analysis/waveform_pyramid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio_fixtures.h"
#include "temp_dir.h"

namespace qv {
namespace {

// Builds waveform files in memory from synthetic audio and checks them at fixed byte offsets, then
// takes the same bytes through the disk and back. The layout it relies on is a 64-byte header, 6
// bytes for each detail bin, then 1200 overview bins of 6 bytes. The small decoders do no bounds
// check, so the length has to be known before a test reads deep into a buffer. The tests that
// touch the disk each work in a TempDir of their own.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  // Fields are little-endian, so the loop starts at the highest byte: 44 AC 00 00 gives 0, 0, 0xAC
  // and then 0xAC44, which is 44100.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}
uint64_t u64_at(const std::vector<uint8_t>& b, size_t at) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return u32_at(b, at) | (uint64_t{u32_at(b, at + 4)} << 32);
}
float f32_at(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = u32_at(b, at);
  float f;
  // Copying the bits keeps within the aliasing rules, which a pointer cast to float would break.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
std::vector<uint8_t> bin_at(const std::vector<uint8_t>& b, size_t at) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 6));
}

TEST(WaveformFile, ZeroFramesGiveAHeaderAndEmptyOverview) {
  const std::vector<uint8_t> bytes = build_waveform_bytes(*test::make_silence(0, 44100), -14.0f);
  // 64 header bytes plus 1200 × 6 overview bytes; the overview is there even when there are no
  // detail bins.
  ASSERT_EQ(bytes.size(), 7264u);
  EXPECT_EQ(std::memcmp(bytes.data(), "QVWF", 4), 0);
  EXPECT_EQ(u32_at(bytes, 4), 1u);
  EXPECT_EQ(u32_at(bytes, 8), 44100u);
  EXPECT_EQ(u32_at(bytes, 12), 0u);
  EXPECT_EQ(u64_at(bytes, 16), 0u);
  EXPECT_EQ(f32_at(bytes, 24), -14.0f);
  EXPECT_EQ(f32_at(bytes, 28), 0.0f);
  EXPECT_EQ(u32_at(bytes, 32), 1200u);
  // Covers the rest of the header, bytes 36 to 63, as well as the whole overview.
  for (size_t i = 36; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// One second of 1.0 at 44.1 kHz: 441 bins of 100 frames. In bin 0 the high band starts at the
// full step and decays, the low band has barely risen; by the last bin only the low band is left.
TEST(WaveformFile, ConstantSignalGivesItsKnownBins) {
  const std::vector<uint8_t> bytes = build_waveform_bytes(*test::make_audio(44100, 44100, [](uint64_t) { return 1.0f; }), -3.0f);
  // 64 + 441 × 6 + 1200 × 6. The size is asserted first because the reads below index as far as
  // the overview.
  ASSERT_EQ(bytes.size(), 9910u);
  EXPECT_EQ(u32_at(bytes, 12), 441u);
  EXPECT_EQ(u64_at(bytes, 16), 44100u);
  EXPECT_EQ(f32_at(bytes, 24), -3.0f);
  EXPECT_EQ(f32_at(bytes, 28), 1.0f);
  EXPECT_EQ(bin_at(bytes, 64), (std::vector<uint8_t>{242, 208, 167, 207, 119, 40}));
  const std::vector<uint8_t> last = bin_at(bytes, 64 + 6 * 440);
  EXPECT_EQ(last[0], 247);  // the low band has settled at 1.0
  EXPECT_EQ(last[2], 0);
  // Overview bin 0 covers detail bin 0 alone (441 < 1200).
  EXPECT_EQ(bin_at(bytes, 64 + 6 * 441), bin_at(bytes, 64));
}

// 150 frames: a bin of 100 and one of 50; the overview repeats each over half of its bins.
TEST(WaveformFile, OverviewRepeatsFewDetailBins) {
  // The level changes exactly at frame 100, the bin boundary at 44.1 kHz, so neither bin mixes the
  // two levels.
  const auto audio = test::make_audio(150, 44100, [](uint64_t i) { return i < 100 ? 0.5f : 0.05f; });
  const std::vector<uint8_t> bytes = build_waveform_bytes(*audio, -10.0f);
  ASSERT_EQ(bytes.size(), 7264u + 12u);
  const size_t overview = 64 + 12;
  for (size_t i = 0; i < 1200; ++i) {
    ASSERT_EQ(bin_at(bytes, overview + 6 * i), bin_at(bytes, 64 + (i < 600 ? 0 : 6))) << i;
  }
  // Without this the loop above would prove nothing: equal detail bins would match whichever half
  // they were repeated in.
  EXPECT_NE(bin_at(bytes, 64), bin_at(bytes, 70));
}

TEST(WaveformFile, BinSizeFollowsTheRate) {
  struct Case {
    uint32_t rate;
    uint32_t bin_frames;
  };
  // The cases fit rate / 441 rounded to the nearest whole number and never below 1: 48000 / 441 is
  // 108.8 and gives 109, 8000 / 441 is 18.1 and gives 18, and rates of 100 and 0 both give 1.
  const Case cases[] = {{44100, 100}, {48000, 109}, {96000, 218}, {22050, 50}, {8000, 18}, {100, 1}, {0, 1}};
  for (const Case& c : cases) EXPECT_EQ(waveform_bin_frames(c.rate), c.bin_frames) << c.rate;

  const std::vector<uint8_t> bytes = build_waveform_bytes(*test::make_silence(48000, 48000), -120.0f);
  EXPECT_EQ(u32_at(bytes, 12), 441u);  // ceil(48000 / 109)
  // Starts after the header, whose rate, counts and loudness are not zero.
  for (size_t i = 64; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "silence is all zero bytes, at " << i;
}

TEST(WaveformFile, LevelBytesLiftQuietLevels) {
  struct Case {
    float level;
    uint8_t byte;
  };
  // A level of 0.1 gets 52, where a straight line up to 247 would give about 25. Full scale stops
  // at 247, so slight overshoots still have room before the clamp at 255. Negative levels and NaN
  // must give 0.
  const Case cases[] = {{0.0f, 0},   {-1.0f, 0},   {0.01f, 11},  {0.1f, 52},   {0.5f, 154},
                        {1.0f, 247}, {1.05f, 255}, {2.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(waveform_level_byte(c.level), c.byte) << c.level;
}

TEST(WaveformFile, WritesIntoMissingFoldersAndReadsBack) {
  test::TempDir dir;
  const auto path = dir.path() / "cache" / "waveforms" / "t.qvwf";
  const auto audio = test::make_sine(4410, 44100, 440.0, 0.5);
  ASSERT_TRUE(build_waveform_cache(path, *audio, -9.0f).ok());
  Result<std::string> read = read_waveform_cache(path);
  ASSERT_TRUE(read.ok()) << read.error();
  // Copied into unsigned bytes so that values above 127 compare equal to the built ones, whatever
  // the sign of char.
  const std::vector<uint8_t> read_back(read->begin(), read->end());
  EXPECT_EQ(read_back, build_waveform_bytes(*audio, -9.0f));
  EXPECT_EQ(read_back, test::read_bytes(path));
  // Rewriting replaces the file whole and leaves no temporary file beside it.
  ASSERT_TRUE(build_waveform_cache(path, *test::make_silence(0, 44100), -14.0f).ok());
  // The first file had 45 detail bins and so 7534 bytes; a rewrite in place without truncation
  // would leave that longer length.
  EXPECT_EQ(std::filesystem::file_size(path), 7264u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  // A folder in the way of the file's folder: the system's message.
  std::ofstream(dir.path() / "blocker") << "x";
  Status blocked = build_waveform_cache(dir.path() / "blocker" / "t.qvwf", *audio, -9.0f);
  EXPECT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), std::strerror(ENOTDIR));
}

TEST(WaveformFile, ReaderChecksOnlyLengthAndMagic) {
  test::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is returned to the reader.
  auto write = [&](const char* name, std::vector<uint8_t> bytes) {
    const auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  };
  std::vector<uint8_t> header(64, 0);
  std::memcpy(header.data(), "QVWF", 4);
  std::vector<uint8_t> wrong_magic = header;
  wrong_magic[3] = 'X';
  struct Refused {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // One byte short of a header, one wrong magic byte, and a file that is long enough but has no
  // magic at all.
  const Refused refused[] = {
      {"short.qvwf", std::vector<uint8_t>(header.begin(), header.begin() + 63)},
      {"magic.qvwf", wrong_magic},
      {"foreign.qvwf", std::vector<uint8_t>(200000, 'z')},
  };

  // Everything after the magic is zero here, even the field at offset 4 that built files set to 1,
  // and there is no overview; the reader still hands the bytes back unchanged.
  Result<std::string> ok = read_waveform_cache(write("bare.qvwf", header));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(std::vector<uint8_t>(ok->begin(), ok->end()), header);
  for (const Refused& r : refused) {
    EXPECT_EQ(read_waveform_cache(write(r.name, r.bytes)).error(), "Invalid QVWF waveform cache file") << r.name;
  }
  // Failures of the file system keep the system's own message, apart from the text for a malformed
  // file.
  EXPECT_EQ(read_waveform_cache(dir.path() / "missing.qvwf").error(), std::strerror(ENOENT));
  EXPECT_EQ(read_waveform_cache(dir.path()).error(), std::strerror(EISDIR));
}

}  // namespace
}  // namespace qv
