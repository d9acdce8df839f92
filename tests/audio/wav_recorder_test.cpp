#include "audio/recording/wav_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "audio/render_state.h"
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

}  // namespace
}  // namespace qv
