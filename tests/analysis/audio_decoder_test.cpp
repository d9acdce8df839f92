// Decoding of files generated in the test (ffmpeg tool, hand-written WAV bytes): formats,
// exact sample conversion, channel split, stream choice, the failures, what is not a regular
// file, and the limits on decoded audio (under an address-space limit, in a child process).
#include "analysis/audio_decoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "audio_fixtures.h"
#include "temp_dir.h"

namespace qv {
namespace {

using test::quoted;
using test::run_ffmpeg;

// Two seconds of a 440 Hz tone, louder on the left (0.5) than on the right (0.25), so that a
// swapped or duplicated channel shows in the levels.
std::string stereo_source(int sample_rate) {
  return "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t):s=" + std::to_string(sample_rate) +
         ":d=2\"";
}

// Rewrites the 36-bit total sample count of a FLAC file's stream info: "fLaC", a 4-byte block
// header, then the stream info, whose count is the low nibble of byte 13 and bytes 14 to 17.
void set_flac_total_samples(const std::filesystem::path& path, uint64_t total) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  char info[34];
  f.seekg(8);
  f.read(info, sizeof info);
  info[13] = static_cast<char>((info[13] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) info[14 + i] = static_cast<char>(total >> (8 * (3 - i)));
  f.seekp(8);
  f.write(info, sizeof info);
}

// The ffmpeg tool's decode of the same file, as interleaved f32 frames: the same libraries'
// decoders and container trimming, so every sample must match ours bit for bit.
std::vector<float> tool_decode(const std::filesystem::path& path, const std::filesystem::path& raw) {
  if (!run_ffmpeg("-i " + quoted(path) + " -f f32le -c:a pcm_f32le " + quoted(raw))) return {};
  const std::vector<uint8_t> bytes = test::read_bytes(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

TEST(AudioDecoder, DecodesEveryImportFormatToTwoChannelsAtItsRate) {
  struct Case {
    const char* file;
    const char* codec;
    int sample_rate;
    bool lossless;  // exact frame count; lossy codecs may pad their last block
  };
  const Case cases[] = {
      {"t.wav", "-c:a pcm_s16le", 44100, true},   {"t.aif", "-c:a pcm_s16be", 44100, true},
      {"t.aiff", "-c:a pcm_s24be", 48000, true},  {"t.flac", "-c:a flac", 44100, true},
      {"t.mp3", "-c:a libmp3lame -b:a 192k", 44100, false},
      {"t.ogg", "-c:a libvorbis", 44100, false},  {"t.opus", "-c:a libopus", 48000, false},
      {"t.m4a", "-c:a aac", 44100, false},        {"t.aac", "-c:a aac -f adts", 48000, false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir.path() / c.file;
    ASSERT_TRUE(run_ffmpeg(stereo_source(c.sample_rate) + " " + c.codec + " " + quoted(path)));
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const DecodedAudio& audio = **decoded;
    EXPECT_EQ(audio.sample_rate, static_cast<uint32_t>(c.sample_rate));
    EXPECT_EQ(audio.left.size(), audio.frames);
    EXPECT_EQ(audio.right.size(), audio.frames);
    const uint64_t expected = 2 * static_cast<uint64_t>(c.sample_rate);
    if (c.lossless) {
      EXPECT_EQ(audio.frames, expected);
    } else {
      EXPECT_NEAR(static_cast<double>(audio.frames), static_cast<double>(expected), 0.05 * expected);
    }
    // A sine of amplitude A has an RMS of A/√2.
    EXPECT_NEAR(test::rms(audio.left), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(test::rms(audio.right), 0.25 / std::sqrt(2.0), 0.02);
  }
}

// Each native integer format maps by its own power of two; floats pass through (f64 narrowed).
TEST(AudioDecoder, ConvertsEverySampleFormatExactly) {
  struct Case {
    const char* name;
    uint16_t format_tag;
    uint16_t bits;
    std::vector<uint8_t> data;
    std::vector<float> expected;
  };
  auto f32_bytes = [](std::vector<float> v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  auto f64_bytes = [](std::vector<double> v) {
    std::vector<uint8_t> out(v.size() * 8);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  const Case cases[] = {
      {"u8", 1, 8, {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128.0f, -0.5f}},
      {"s16", 1, 16, test::le_bytes({-32768, 0, 32767, 1}, 2), {-1.0f, 0.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f}},
      {"s24", 1, 24, test::le_bytes({-8388608, 8388607, 1, 0}, 3),
       {-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f, 0.0f}},
      // 2147483647 / 2^31 is computed in f64 and narrowed once, which rounds it to 1.0f.
      {"s32", 1, 32, test::le_bytes({std::numeric_limits<int32_t>::min(), 2147483647, 1, 0}, 4),
       {-1.0f, static_cast<float>(2147483647.0 / 2147483648.0), static_cast<float>(1.0 / 2147483648.0), 0.0f}},
      {"f32", 3, 32, f32_bytes({0.25f, -1.5f, 1e-20f, 0.0f}), {0.25f, -1.5f, 1e-20f, 0.0f}},
      {"f64", 3, 64, f64_bytes({0.1, -2.0, 1e-300, 0.0}), {static_cast<float>(0.1), -2.0f, 0.0f, 0.0f}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / (std::string(c.name) + ".wav");
    test::write_wav(path, c.format_tag, c.bits, 1, 44100, c.data);
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const DecodedAudio& audio = **decoded;
    ASSERT_EQ(audio.frames, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(audio.left[i], c.expected[i]) << "sample " << i;
      EXPECT_EQ(audio.right[i], c.expected[i]) << "mono is copied to the right, sample " << i;
    }
  }
}

TEST(AudioDecoder, KeepsTheFirstTwoOfSixChannelsInTheirOrder) {
  test::TempDir dir;
  std::vector<int64_t> samples;
  for (int frame = 0; frame < 100; ++frame) {
    for (int ch = 0; ch < 6; ++ch) samples.push_back(1000 * (ch + 1) + frame);
  }
  const auto path = dir.path() / "six.wav";
  test::write_wav(path, 1, 16, 6, 48000, test::le_bytes(samples, 2));
  Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const DecodedAudio& audio = **decoded;
  EXPECT_EQ(audio.sample_rate, 48000u);
  ASSERT_EQ(audio.frames, 100u);
  for (int frame = 0; frame < 100; frame += 33) {
    EXPECT_EQ(audio.left[frame], static_cast<float>(1000 + frame) / 32768.0f);
    EXPECT_EQ(audio.right[frame], static_cast<float>(2000 + frame) / 32768.0f);
  }
}

TEST(AudioDecoder, ReportsTheThreeFailuresWithTheirTexts) {
  test::TempDir dir;
  EXPECT_EQ(decode_audio_file(dir.path() / "missing.mp3").error(),
            "Failed to open audio file: No such file or directory");
  EXPECT_EQ(decode_audio_file(dir.path()).error(), "Failed to open audio file: Is a directory");

  // Text with an audio extension: the probe falls back to the extension and the header fails.
  const auto text = dir.path() / "x.mp3";
  {
    std::ofstream out(text);
    for (int i = 0; i < 500; ++i) out << "Line " << i << " of a plain text file, not audio at all.\n";
  }
  const std::string text_error = decode_audio_file(text).error();
  EXPECT_EQ(text_error.rfind("FFmpeg decode error: ", 0), 0u) << text_error;

  const auto empty = dir.path() / "empty.wav";
  std::ofstream(empty).close();
  EXPECT_EQ(decode_audio_file(empty).error().rfind("FFmpeg decode error: ", 0), 0u);

  // A container holding only a picture track has no audio to decode.
  const auto video = dir.path() / "picture.mkv";
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i color=c=red:s=32x32:d=1 -c:v ffv1 " + quoted(video)));
  EXPECT_EQ(decode_audio_file(video).error(), "No decodable audio track found");
}

// The start of a decode is the whole decode's first audio, and a file the whole decode refuses
// is refused in the same words: the import tries each file this way before it stores it.
TEST(AudioDecoder, TheStartOfADecodeIsItsFirstAudioOrTheWholeDecodesRefusal) {
  test::TempDir dir;
  const auto flac = dir.path() / "four.flac";
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -ac 2 -c:a flac " + quoted(flac)));
  Result<Ref<DecodedAudio>> whole = decode_audio_file(flac);
  Result<Ref<DecodedAudio>> start = decode_audio_start(flac);
  ASSERT_TRUE(whole.ok() && start.ok());
  EXPECT_EQ((*start)->sample_rate, 44100u);
  EXPECT_GT((*start)->frames, 0u);
  EXPECT_LT((*start)->frames, 44100u);  // a codec block or two, not the track
  EXPECT_TRUE(std::equal((*start)->left.begin(), (*start)->left.begin() + (*start)->frames, (*whole)->left.begin()));

  const auto text = dir.path() / "x.mp3";
  {
    std::ofstream out(text);
    for (int i = 0; i < 500; ++i) out << "Line " << i << " of a plain text file, not audio at all.\n";
  }
  const auto empty = dir.path() / "empty.wav";
  std::ofstream(empty).close();
  for (const std::filesystem::path& refused : {dir.path() / "missing.mp3", dir.path(), text, empty}) {
    const Result<Ref<DecodedAudio>> refusal = decode_audio_start(refused);
    ASSERT_FALSE(refusal.ok()) << refused;
    EXPECT_EQ(refusal.error(), decode_audio_file(refused).error()) << refused;
  }
  EXPECT_EQ(decode_audio_start(flac, {3, uint64_t{4} << 30}).error(), decode_audio_file(flac, {3, uint64_t{4} << 30}).error());
}

// Cover art and video tracks are streams too; the first audio stream is the track.
TEST(AudioDecoder, ChoosesTheAudioStreamPastPictureStreams) {
  test::TempDir dir;
  const auto video_first = dir.path() / "video_first.mkv";
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i color=c=blue:s=32x32:d=2 " + stereo_source(44100) +
                         " -map 0:v -map 1:a -c:v ffv1 -c:a flac " + quoted(video_first)));
  const auto cover = dir.path() / "cover.png";
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i color=c=green:s=16x16 -frames:v 1 " + quoted(cover)));
  const auto with_cover = dir.path() / "with_cover.mp3";
  ASSERT_TRUE(run_ffmpeg("-i " + quoted(cover) + " " + stereo_source(44100) +
                         " -map 0:v -map 1:a -c:v png -disposition:v attached_pic -c:a libmp3lame -id3v2_version 3 " +
                         quoted(with_cover)));
  for (const auto& path : {video_first, with_cover}) {
    SCOPED_TRACE(path.filename());
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_NEAR(static_cast<double>((*decoded)->frames), 88200.0, 3000.0);
    EXPECT_NEAR(test::rms((*decoded)->left), 0.5 / std::sqrt(2.0), 0.02);
  }
}

// The lossy codecs' last block runs past the declared length (AAC's by 80 frames here): those
// frames are the track's too, and no sample may differ from the tool's decode.
TEST(AudioDecoder, LossyTracksDecodeSampleForSampleAsTheFfmpegTool) {
  test::TempDir dir;
  for (const char* name : {"t.m4a", "t.mp3", "t.ogg"}) {
    SCOPED_TRACE(name);
    const auto path = dir.path() / name;
    ASSERT_TRUE(run_ffmpeg(stereo_source(44100) + " " + quoted(path)));
    const std::vector<float> reference = tool_decode(path, dir.path() / "reference.f32");
    ASSERT_FALSE(reference.empty());
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const DecodedAudio& audio = **decoded;
    ASSERT_EQ(audio.frames, reference.size() / 2);
    size_t differing = 0;
    for (size_t i = 0; i < audio.frames; ++i) {
      differing += std::memcmp(&audio.left[i], &reference[2 * i], sizeof(float)) != 0;
      differing += std::memcmp(&audio.right[i], &reference[2 * i + 1], sizeof(float)) != 0;
    }
    EXPECT_EQ(differing, 0u);
  }
}

// Decodes on a thread of its own and stops waiting after a bound far beyond any refusal: a
// decode that blocks on the file fails the test instead of hanging it.
std::optional<std::string> decode_error_or_hang(const std::filesystem::path& path) {
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> result = answer->get_future();
  std::thread([path, answer] {
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    answer->set_value(decoded ? "decoded" : decoded.error());
  }).detach();
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// A FIFO without a writer blocks an ordinary open for good; a link to /dev/zero is a track
// without end. Both are refused from the opened descriptor, before any byte is read.
TEST(AudioDecoder, RefusesWhatIsNotARegularFileWithoutWaiting) {
  test::TempDir dir;
  const auto fifo = dir.path() / "x.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir.path() / "zero.mp3";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& path : {fifo, zero}) {
    SCOPED_TRACE(path.filename());
    const std::optional<std::string> error = decode_error_or_hang(path);
    ASSERT_TRUE(error.has_value()) << "the decode did not return";
    EXPECT_EQ(*error, "Failed to open audio file: Not a regular file");
  }
}

// Four seconds of 44.1 kHz FLAC, once with its length in the header and once without (a count
// of 0 says "unknown"), against limits just below and at its length. A header's
// length is refused before decoding; without one, the decoded length is checked as it grows.
TEST(AudioDecoder, ATrackPastTheLimitsIsRefusedWithItsFileNamed) {
  test::TempDir dir;
  const auto sized = dir.path() / "sized.flac";
  const auto unsized = dir.path() / "unsized.flac";
  const std::string source = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -ac 2 -c:a flac ";
  ASSERT_TRUE(run_ffmpeg(source + quoted(sized)));
  std::filesystem::copy_file(sized, unsized);
  set_flac_total_samples(unsized, 0);
  constexpr uint64_t kHours3 = 3 * 3600;
  constexpr uint64_t kGiB4 = uint64_t{4} << 30;
  const struct {
    std::filesystem::path path;
    DecodeLimits limits;
    std::string error;  // empty: decodes whole
  } cases[] = {
      {sized, {3, kGiB4}, "declares 0:00:04 of audio at 44100 Hz, over the limit of 3 seconds or 4 GiB"},
      {unsized, {3, kGiB4}, "decodes past the limit of 3 seconds or 4 GiB"},
      // 1 MiB of two f32 channels is 131072 frames, under three seconds at 44.1 kHz.
      {unsized, {kHours3, 1 << 20}, "decodes past the limit of 3 hours or 1 MiB"},
      {sized, {kHours3, 1 << 20}, "declares 0:00:04 of audio at 44100 Hz, over the limit of 3 hours or 1 MiB"},
      // Exactly at the limit is within it.
      {sized, {4, kGiB4}, ""},
      {unsized, {4, 176400 * 8}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.limits.max_seconds) + " s " +
                 std::to_string(c.limits.max_bytes) + " bytes");
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(c.path, c.limits);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.ok()) << decoded.error();
      EXPECT_EQ((*decoded)->frames, 176400u);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error(), "Audio file too long to decode: " + c.path.string() + " " + c.error + " of decoded audio");
    }
  }
}

// Runs in a death-test child: limits the child's address space to what it uses now plus
// `headroom`, so that a decode that ignores its limits fails there and cannot take the machine
// down, decodes, and exits 0 with the error text on standard error, 1 when the decode succeeded.
[[noreturn]] void decode_under_address_limit(const std::filesystem::path& path, uint64_t headroom) {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const auto limit = static_cast<rlim_t>(pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom);
  const rlimit as{limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &as) != 0) std::_Exit(2);
  Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
  std::fprintf(stderr, "%s\n", decoded ? "decoded" : decoded.error().c_str());
  std::_Exit(decoded ? 1 : 0);
}

// A small FLAC file of silence that decodes to far more 192 kHz audio than memory allows. Its
// header saying an hour is refused before anything is allocated. Without a length in the
// header, the buffers grow past the child's 384 MiB of address space (the reservation for an
// unknown length takes 256 MiB, the first doubling twice that) long before the limits are
// reached, and the failed allocation is the file's error, not the process's end.
TEST(AudioDecoder, ADecompressionBombAnswersAnErrorAndTheProcessLives) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any limit leaves";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const auto declared = dir.path() / "declared.flac";
  const auto unsized = dir.path() / "unsized.flac";
  ASSERT_TRUE(run_ffmpeg("-f lavfi -i anullsrc=r=192000:cl=stereo:nb_samples=16384 -t 200 -c:a flac " + quoted(declared)));
  std::filesystem::copy_file(declared, unsized);
  set_flac_total_samples(declared, uint64_t{3600} * 192000);
  set_flac_total_samples(unsized, 0);
  constexpr uint64_t kHeadroom = uint64_t{384} << 20;

  EXPECT_EXIT(decode_under_address_limit(declared, kHeadroom), testing::ExitedWithCode(0),
              "Audio file too long to decode: .*declared\\.flac declares 1:00:00 of audio at 192000 Hz, over the "
              "limit of 3 hours or 4 GiB of decoded audio");
  EXPECT_EXIT(decode_under_address_limit(unsized, kHeadroom), testing::ExitedWithCode(0),
              "Not enough memory to decode audio file: .*unsized\\.flac");
}

TEST(AudioDecoder, TruncatedFileDecodesUpToTheDamage) {
  test::TempDir dir;
  for (const char* name : {"long.mp3", "long.wav", "long.flac"}) {
    SCOPED_TRACE(name);
    const auto path = dir.path() / name;
    ASSERT_TRUE(run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -ac 2 " + quoted(path)));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_GT((*decoded)->frames, 44100u * 1);
    EXPECT_LT((*decoded)->frames, 44100u * 3);
  }
}

// The header's frame count only sizes the first reservation: a FLAC file whose stream header
// claims 1000 frames but holds two seconds decodes whole, sample for sample as the true file.
TEST(AudioDecoder, ATrackLongerThanItsHeaderSaysDecodesWhole) {
  test::TempDir dir;
  const auto honest = dir.path() / "honest.flac";
  const auto short_header = dir.path() / "short_header.flac";
  ASSERT_TRUE(run_ffmpeg(stereo_source(44100) + " -c:a flac " + quoted(honest)));
  std::filesystem::copy_file(honest, short_header);
  set_flac_total_samples(short_header, 1000);
  Result<Ref<DecodedAudio>> truth = decode_audio_file(honest);
  Result<Ref<DecodedAudio>> grown = decode_audio_file(short_header);
  ASSERT_TRUE(truth.ok() && grown.ok());
  EXPECT_EQ((*grown)->frames, 88200u);
  EXPECT_EQ((*grown)->left, (*truth)->left);
  EXPECT_EQ((*grown)->right, (*truth)->right);
}

TEST(AudioDecoder, ProbesWithTheExtensionAsWritten) {
  struct Case {
    const char* path;
    const char* hint;
  };
  const Case cases[] = {
      {"/music/Track.MP3", "MP3"}, {"/music/a.b.flac", "flac"}, {"/music/noext", ""},
      {"/music/.mp3", ""},         {"/music/..", ""},           {"/music.d/file", ""},
      {"/music/file.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(probe_extension_hint(c.path), c.hint) << c.path;

  // Names in capitals or without an extension still decode: the content decides.
  test::TempDir dir;
  for (const char* name : {"LOUD.WAV", "no_extension", ".wav"}) {
    SCOPED_TRACE(name);
    const auto path = dir.path() / name;
    test::write_wav(path, 1, 16, 2, 22050, test::le_bytes({100, 200, 300, 400}, 2));
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ((*decoded)->sample_rate, 22050u);
    EXPECT_EQ((*decoded)->frames, 2u);
  }
}

}  // namespace
}  // namespace qv
