// The mix recorder on a disk that fills up: a real tmpfs of the test's own (skipped where none
// can be mounted), filled to its last byte and freed again while the recorder runs. The test
// thread plays the audio thread, appending frames of known values.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "audio/recording/wav_recorder.h"
#include "audio/render_state.h"
#include "small_disk.h"
#include "wait_for.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A low rate keeps 30 s of audio small (1.4 MB); the recorder's rules count seconds, not bytes.
constexpr uint32_t kRate = 8000;
constexpr size_t kDiskBytes = 8u << 20;

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Plays `seconds` of a signal that never repeats within a recording, and keeps the bytes the
// file must hold for it.
class Player {
 public:
  explicit Player(WavRecorder* writer) : writer_(writer) {}
  void play(double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> stereo(2 * frames);
    for (size_t i = 0; i < frames; ++i, ++played_) {
      stereo[2 * i] = static_cast<float>(played_ % 16001) / 8000.0f - 1.0f;
      stereo[2 * i + 1] = static_cast<float>(played_ % 7919) / 7919.0f - 0.5f;
      for (float sample : {stereo[2 * i], stereo[2 * i + 1]}) {
        const uint32_t v = static_cast<uint32_t>(pcm24_from_sample(sample));
        for (int b = 0; b < 3; ++b) expected_.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    }
    writer_->append(stereo.data(), frames);
  }
  const std::vector<uint8_t>& expected() const { return expected_; }
  uint64_t played_frames() const { return played_; }

 private:
  WavRecorder* writer_;
  uint64_t played_ = 0;
  std::vector<uint8_t> expected_;
};

// Every frame played is either in the file or held in memory: the writer has taken all of it.
bool all_taken(const WavRecorder& writer, const Player& player) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(writer.path(), ec);
  const uint64_t written = ec || size < 44 ? 0 : (size - 44) / 6;
  return written + writer.held_frames() == player.played_frames();
}

struct StopLog {
  std::mutex mutex;
  std::vector<RecordingStopped> stops;
  RecordingStoppedHandler handler() {
    return [this](const RecordingStopped& s) {
      std::lock_guard lock(mutex);
      stops.push_back(s);
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return stops.size();
  }
};

struct HoldLog {
  std::mutex mutex;
  std::vector<RecordingHold> reports;
  RecordingHoldHandler handler() {
    return [this](const RecordingHold& h) {
      std::lock_guard lock(mutex);
      reports.push_back(h);
    };
  }
  std::vector<RecordingHold> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(reports, {});
  }
};

// What the recorder said while the disk refused it: a count of seconds left that only falls,
// once per whole second, ending at `last_left`; then, when `written`, one report that all of it
// reached the file.
void expect_hold_reports(const std::vector<RecordingHold>& reports, uint32_t last_left, bool written) {
  ASSERT_FALSE(reports.empty());
  const size_t counting = reports.size() - (written ? 1 : 0);
  ASSERT_GE(counting, 1u);
  for (size_t i = 0; i < counting; ++i) {
    EXPECT_FALSE(reports[i].written) << i;
    if (i > 0) EXPECT_LT(reports[i].seconds_left, reports[i - 1].seconds_left) << i;
    EXPECT_NEAR(reports[i].held_seconds + reports[i].seconds_left, WavRecorder::kHoldSeconds, 1.0) << i;
  }
  // The first refusal is reported, not only the first whole second held.
  EXPECT_EQ(reports[0].seconds_left, WavRecorder::kHoldSeconds - 1);
  EXPECT_EQ(reports[counting - 1].seconds_left, last_left);
  if (written) EXPECT_TRUE(reports.back().written);
}

// A recorder on a small disk of its own, with its first second already in the file.
class RecordingOnAFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
    Result<WavRecorder*> created = WavRecorder::create(disk.path() / "mix.wav", kRate, log.handler(), holds.handler());
    ASSERT_TRUE(created.ok()) << created.error();
    writer = *created;
    writer->begin(kRate);
    player.emplace(writer);
    player->play(1.0);
    ASSERT_TRUE(test::wait_for([&] { return std::filesystem::file_size(writer->path()) == 44 + 6 * kRate; }, 30s));
  }

  test::SmallDisk disk{kDiskBytes};
  StopLog log;
  HoldLog holds;
  WavRecorder* writer = nullptr;
  std::optional<Player> player;
};

TEST_F(RecordingOnAFullDisk, AFullMomentShorterThanTheHoldLosesNoFrame) {
  Player& player = *this->player;
  disk.fill();
  player.play(10.0);  // refused by the disk, held in memory
  ASSERT_TRUE(test::wait_for([&] { return all_taken(*writer, player) && writer->held_frames() > 0; }, 30s));
  disk.free_up();
  ASSERT_TRUE(test::wait_for([&] { return writer->held_frames() == 0; }, 30s)) << "the held audio was not written";
  ASSERT_TRUE(test::wait_for([&] { std::lock_guard lock(holds.mutex); return !holds.reports.empty() && holds.reports.back().written; }, 30s));
  // Ten seconds held, less what the file's last page took.
  expect_hold_reports(holds.taken(), 20, true);
  player.play(2.0);
  // Stopped while the disk is full again: the stop waits for room before the file ends.
  disk.fill();
  player.play(1.0);
  ASSERT_TRUE(test::wait_for([&] { return all_taken(*writer, player) && writer->held_frames() > 0; }, 30s));
  const std::shared_ptr<RecordingOutcome> outcome = writer->outcome();
  writer->finish();
  disk.free_up();
  const std::optional<RecordingFinish> done = outcome->wait_for(30s);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->status.ok()) << done->status.error();
  EXPECT_DOUBLE_EQ(done->kept_seconds, 14.0);
  EXPECT_EQ(log.count(), 0u);

  const std::vector<uint8_t> file = read_bytes(disk.path() / "mix.wav");
  ASSERT_EQ(file.size(), 44 + player.expected().size());
  EXPECT_EQ(u32_at(file, 40), player.expected().size());
  EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), player.expected().begin())) << "the audio differs";
}

// Past the hold the recording ends by itself: the file is complete with what reached the disk,
// the render lets the writer go (REC off) and the handler hears why and how much was kept.
TEST_F(RecordingOnAFullDisk, ADiskFullLongerThanTheHoldEndsTheRecordingWithAValidFile) {
  Player& player = *this->player;
  auto [producer, consumer] = RezoreCommandRing::make();
  auto [telemetry_writer, telemetry_reader] = TelemetryBuffer::make();
  RenderState state = rezore_new(kRate, 2, make_param_block(), std::move(consumer), std::move(telemetry_writer));
  ASSERT_TRUE(producer.push(make_start_recording_command(writer)));
  rezore_render(state, nullptr, 0);
  ASSERT_EQ(state.params->global(GlobalParam::RecordingActive), 1.0f);

  disk.fill();
  // One second at a time, each taken before the next: the ring never overflows. The last
  // page of the file takes a few frames more; the rest is held until the hold is full.
  for (uint32_t s = 1; s <= WavRecorder::kHoldSeconds; ++s) {
    player.play(1.0);
    ASSERT_TRUE(test::wait_for([&] { return all_taken(*writer, player); }, 30s)) << s;
  }
  player.play(1.0);
  ASSERT_TRUE(test::wait_for([&] { return log.count() == 1; }, 30s)) << "the recording did not end";
  std::vector<float> silence(2 * 256, 0.0f);
  rezore_render(state, silence.data(), silence.size());
  EXPECT_EQ(state.params->global(GlobalParam::RecordingActive), 0.0f);
  EXPECT_FALSE(state.recorder);
  WavRecorder::wait_all_finished();

  // The first second and what the file's last page took before the disk was full.
  const std::vector<uint8_t> file = read_bytes(disk.path() / "mix.wav");
  ASSERT_GE(file.size(), 44u + 6 * kRate);
  const uint64_t kept_bytes = file.size() - 44;
  EXPECT_EQ(kept_bytes % 6, 0u);
  EXPECT_EQ(u32_at(file, 4), file.size() - 8);
  EXPECT_EQ(u32_at(file, 40), kept_bytes);
  EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), player.expected().begin()));
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.stops[0].path, disk.path() / "mix.wav");
  EXPECT_EQ(log.stops[0].reason, "the disk stayed full for 30 s");
  EXPECT_DOUBLE_EQ(log.stops[0].kept_seconds, static_cast<double>(kept_bytes / 6) / kRate);
  expect_hold_reports(holds.taken(), 0, false);
}

}  // namespace
}  // namespace qv
