#include "audio/recording/wav_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "audio/recording/recording_repair.h"
#include "audio/render_state.h"
#include "common/wav_header.h"
#include "temp_dir.h"

namespace qv {
namespace {

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WavRecorder, PacksClampedSamplesAsLittleEndian24Bit) {
  const std::pair<float, int32_t> cases[] = {
      {1.2f, 8388607}, {-1.2f, -8388607}, {0.0f, 0}, {0.5f, 4194303}, {-0.5f, -4194303},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 8388607},
  };
  for (auto [in, out] : cases) EXPECT_EQ(pcm24_from_sample(in), out) << in;
}

TEST(WavRecorder, FileCarriesTheRendersRateAndSizesThatMatchItsLength) {
  test::TempDir dir;
  auto created = WavRecorder::create(dir.path() / "mix.wav", 44100);
  ASSERT_TRUE(created.ok()) << created.error();
  WavRecorder* w = *created;
  w->begin(48000);  // the render's real rate wins over the requested one
  const float frames[] = {1.2f, -1.2f, 0.0f, 0.5f};
  w->append(frames, 2);
  w->finish();
  WavRecorder::wait_all_finished();

  const auto b = read_bytes(dir.path() / "mix.wav");
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(u32_at(b, 24), 48000u);
  EXPECT_EQ(u32_at(b, 28), 48000u * 6);
  EXPECT_EQ(b[34], 24);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  const std::vector<uint8_t> first_frame(b.begin() + 44, b.begin() + 50);
  EXPECT_EQ(first_frame, (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}));
}

TEST(WavRecorder, NeverReplacesAnExistingFile) {
  test::TempDir dir;
  std::ofstream(dir.path() / "mix.wav") << "an earlier recording";
  auto created = WavRecorder::create(dir.path() / "mix.wav", 48000);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ((*created)->path(), dir.path() / "mix_1.wav");
  (*created)->finish();
  WavRecorder::wait_all_finished();
  EXPECT_EQ(read_bytes(dir.path() / "mix.wav").size(), 20u);
  EXPECT_EQ(read_bytes(dir.path() / "mix_1.wav").size(), 44u);
}

TEST(WavRecorder, StartAndStopThroughTheRenderLeaveACompleteFile) {
  test::TempDir dir;
  auto [producer, consumer] = RezoreCommandRing::make();
  auto [twriter, treader] = TelemetryBuffer::make();
  RenderState state = rezore_new(48000, 2, make_param_block(), std::move(consumer), std::move(twriter));
  ASSERT_TRUE(producer.push(make_start_recording_command(*WavRecorder::create(dir.path() / "a.wav", 48000))));
  rezore_render(state, nullptr, 0);
  EXPECT_EQ(state.params->global(GlobalParam::RecordingActive), 1.0f);

  // A second start finishes the first writer before taking the new one.
  ASSERT_TRUE(producer.push(make_start_recording_command(*WavRecorder::create(dir.path() / "b.wav", 48000))));
  RezoreCommand stop;
  stop.kind = static_cast<uint8_t>(RezoreCommandKind::StopRecording);
  ASSERT_TRUE(producer.push(stop));
  rezore_render(state, nullptr, 0);
  EXPECT_EQ(state.params->global(GlobalParam::RecordingActive), 0.0f);
  EXPECT_FALSE(state.recorder);
  WavRecorder::wait_all_finished();
  for (const char* name : {"a.wav", "b.wav"}) {
    const auto b = read_bytes(dir.path() / name);
    ASSERT_EQ(b.size(), 44u) << name;
    EXPECT_EQ(u32_at(b, 4), 36u);
    EXPECT_EQ(u32_at(b, 40), 0u);
  }
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A file as the recorder leaves it: its header says `said` bytes, `held` bytes follow.
std::vector<uint8_t> recording_bytes(uint64_t said, size_t held) {
  const auto header = pcm_wav_header(48000, 2, 24, said);
  std::vector<uint8_t> b(header.begin(), header.end());
  for (size_t i = 0; i < held; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

TEST(RecordingRepair, AnUnfinishedRecordingGetsTheSizesItsLengthShowsAndNothingElseChanges) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t data_after;  // the header's data size afterwards
    size_t size_after;
  };
  const Case cases[] = {
      // Killed while recording: the provisional header, 861 120 bytes of audio and a torn frame.
      {"Quorvane_Mix_1.wav", recording_bytes(0, 861120 + 3), 861120, 44 + 861120},
      {"Quorvane_Mix_2_1.wav", recording_bytes(600, 1200), 1200, 44 + 1200},  // a stale size
      {"Quorvane_Mix_3.wav", recording_bytes(1200, 1200), 1200, 44 + 1200},   // complete
      {"Quorvane_Mix_4.wav", recording_bytes(0, 0), 0, 44},                    // nothing recorded
      {"Quorvane_Mix_5.wav", recording_bytes(6000, 1200), 6000, 44 + 1200},   // says more: not ours to cut
      {"Other_1.wav", recording_bytes(0, 1200), 0, 44 + 1200},                // not a recording's name
  };
  for (const Case& c : cases) write_bytes(dir.path() / c.name, c.bytes);
  std::vector<uint8_t> not_wav(100, 'x');
  write_bytes(dir.path() / "Quorvane_Mix_6.wav", not_wav);

  const std::vector<std::filesystem::path> repaired = repair_unfinished_recordings(dir.path());
  EXPECT_EQ(repaired.size(), 2u);
  for (const Case& c : cases) {
    const auto b = read_bytes(dir.path() / c.name);
    ASSERT_EQ(b.size(), c.size_after) << c.name;
    EXPECT_EQ(u32_at(b, 40), c.data_after) << c.name;
    EXPECT_EQ(u32_at(b, 4), 36 + c.data_after) << c.name;
  }
  EXPECT_EQ(read_bytes(dir.path() / "Quorvane_Mix_6.wav"), not_wav);
  EXPECT_TRUE(repair_unfinished_recordings(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace qv
