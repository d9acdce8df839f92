// The mix recording on a real PulseAudio null sink: a 1 kHz tone loaded through the command
// table plays on deck A while toggle_recording records about two seconds; the file is read back
// and measured beside what the sink's monitor heard and what the deck played meanwhile. Test
// thread, the engine's and parec.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "audio/deck/deck_telemetry.h"
#include "audio/recording/wav_recorder.h"
#include "audio/telemetry_snapshot.h"
#include "engine_on_pulse.h"
#include "load_fixture.h"
#include "pulse_server.h"
#include "tone_measure.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr double kToneHz = 1000.0;
constexpr double kToneRate = 44100.0;  // the tone file's; deck A's place is counted in its frames

// The left/right samples of a 24-bit stereo WAV with a 44-byte header, cut to 16 bits for the
// measure; its rate is answered through `rate`.
std::vector<int16_t> wav24_as_16(const std::filesystem::path& path, uint32_t& rate) {
  std::ifstream in(path, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> out;
  if (b.size() < 44) return out;
  rate = 0;
  for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<uint8_t>(b[24 + static_cast<size_t>(i)]);
  for (size_t at = 44; at + 3 <= b.size(); at += 3) {
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[at + 1]) | (static_cast<uint8_t>(b[at + 2]) << 8)));
  }
  return out;
}

double dbfs(double rms) { return 20.0 * std::log10(rms); }

class RecordingPulseTest : public test::LoadFixture {
 protected:
  void SetUp() override {
    LoadFixture::SetUp();
    if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    server = std::make_unique<test::PulseServer>("qv_mix", "QuorvaneMix");
    ASSERT_TRUE(server->started());
  }
  void TearDown() override {
    LoadFixture::TearDown();
    engine_.reset();
    server.reset();
  }

  bool deck0_loaded() {
    return test::wait_for(
        [&] {
          const TelemetryBytes t = rezore_read_telemetry(*engine_);
          return (test::snapshot_field<uint32_t>(t, kSnapshotHeaderBytes + deck_snapshot::kFlags) & kDeckTrackLoaded) != 0;
        },
        10s);
  }

  // Deck A's place in seconds of its file, and whether the render records, as last published.
  struct Published {
    double deck_a_s = 0.0;
    bool recording = false;
  };
  Published published() {
    const TelemetryBytes t = rezore_read_telemetry(*engine_);
    return {test::snapshot_field<double>(t, kSnapshotHeaderBytes + deck_snapshot::kPlayheadFrame) / kToneRate,
            (test::global_flags_of(t) & global_flags::kRecordingActive) != 0};
  }
  // Whether deck A has played up to `seconds` of its file.
  bool played_to(double seconds) {
    return test::wait_for([&] { return published().deck_a_s >= seconds; }, 60s);
  }
  // Deck A's place in the first snapshot seen that shows the render recording or not.
  double deck_a_s_once_recording(bool recording) {
    Published p;
    EXPECT_TRUE(test::wait_for([&] { return (p = published()).recording == recording; }, 10s));
    return p.deck_a_s;
  }

  std::unique_ptr<test::PulseServer> server;
};

TEST_F(RecordingPulseTest, AToneOnDeckAIsRecordedAsItPlaysOnTheSink) {
  engine_ = test::start_engine_on_pulse(server->address());
  ASSERT_TRUE(state().audio_rezore.set(engine_));
  ASSERT_TRUE(state().track_library.set(library));
  fill_stems_slot();
  // An analysed row at 0 dB auto-gain: the load's gain is unity, and no analysis lands later.
  add_track(1, write_tone("tone.wav", 10.0, kToneHz), "tonehash", ", duration_sec, grid_anchors_json",
            ", 10.0, '[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":120.0}]'");
  ASSERT_EQ(load(0, 1).rfind(R"({"id":1,)", 0), 0u);
  ASSERT_TRUE(deck0_loaded());

  // Unity gain from the file to the master: full master volume, the deck past the crossfader,
  // no key lock stretch.
  ASSERT_EQ(answer_text(command_table(), "set_global_param", R"({"param":"MasterVolume","value":1})"), "null");
  for (const char* args : {R"({"deck":0,"param":"KeyLockEnabled","value":0})",
                           R"({"deck":0,"param":"CrossfaderAssign","value":1})"}) {
    ASSERT_EQ(answer_text(command_table(), "set_deck_param", args), "null");
  }

  test::MonitorRecorder monitor(*server, "qv_mix");
  ASSERT_TRUE(monitor.wait_until_recording());
  ASSERT_EQ(answer_text(command_table(), "set_deck_param", R"({"deck":0,"param":"Play","value":1})"), "null");
  // Times here are deck A's, which a starved sound server slows down with everything else.
  ASSERT_TRUE(played_to(0.3)) << "the tone is sounding before the recording starts";
  // The render starts and stops the recording between the deck's places read around each toggle.
  const double before_start = published().deck_a_s;
  const std::string started = answer_text(command_table(), "toggle_recording", "{}");
  ASSERT_EQ(started.rfind("\"Recording started: ", 0), 0u) << started;
  const double after_start = deck_a_s_once_recording(true);
  ASSERT_TRUE(played_to(after_start + 2.0)) << "two seconds of the deck to measure";
  const double before_stop = published().deck_a_s;
  const std::string saved = answer_text(command_table(), "toggle_recording", "{}");
  ASSERT_EQ(saved.rfind("\"Saved mix recording: ", 0), 0u) << saved;
  const double after_stop = deck_a_s_once_recording(false);
  ASSERT_TRUE(played_to(after_stop + 0.3)) << "the sink's monitor hears on past the stop";
  const test::ToneMeasure heard = test::measure_tone(monitor.stop(), 2, 48000.0);
  WavRecorder::wait_all_finished();

  const std::string path = saved.substr(std::string("\"Saved mix recording: ").size(), saved.size() - 22 - 1);
  uint32_t rate = 0;
  const std::vector<int16_t> recorded = wav24_as_16(path, rate);
  EXPECT_EQ(rate, 48000u) << "the null sink's rate";
  const test::ToneMeasure m = test::measure_tone(recorded, 2, rate);
  EXPECT_NEAR(m.frequency_hz, kToneHz, 1.0);
  // The file holds what deck A played while it recorded: nothing dropped, nothing repeated. Held
  // against the deck, not the clock: a starved sound server asks for less than two seconds in two.
  constexpr double kSlack = 0.01;  // the loud-sample edges and the resampler's rounding
  EXPECT_GT(before_stop - after_start, 0.5) << "deck A played while recording";
  EXPECT_GE(m.seconds, before_stop - after_start - kSlack);
  EXPECT_LE(m.seconds, after_stop - before_start + kSlack);
  // Half of full scale at unity gain: an RMS of 0.5/√2, −9.03 dBFS, as the sink hears it.
  EXPECT_NEAR(dbfs(m.rms), dbfs(0.5 / std::sqrt(2.0)), 0.3) << "sink " << dbfs(heard.rms);
  EXPECT_NEAR(dbfs(m.rms), dbfs(heard.rms), 0.2);
  EXPECT_NEAR(heard.frequency_hz, kToneHz, 1.0);
}

}  // namespace
}  // namespace qv
