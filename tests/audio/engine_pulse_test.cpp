// The engine on a real PulseAudio server with null sinks: the tone it plays is recorded from
// the sink's monitor and measured; an unloaded sink is recovered from and switched back to.
// Without a sound server at all it runs on the headless clock.
#include <gmock/gmock.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>

#include "engine_fixture.h"
#include "engine_on_pulse.h"
#include "platform/audio_output/pulse_output_service.h"
#include "pulse_server.h"
#include "tone_measure.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ProbeSignal;
using test::log_has;
using test::render_probe;

constexpr double kToneHz = 1000.0;
constexpr float kToneAmplitude = 0.5f;

class EnginePulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render_probe().reset();
    if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    server = std::make_unique<test::PulseServer>("qv_main", "QuorvaneMain");
    ASSERT_TRUE(server->started());
  }
  void TearDown() override {
    engine.reset();
    server.reset();
  }

  void start() { engine = test::start_engine_on_pulse(server->address(), AudioStartOptions{&test::probe_render}); }
  bool fallback() const { return flag_set(engine->audio_fallback); }
  AudioConfig current() const { return audio_rezore_current_config(*engine); }

  // Plays one second of the tone while the sink's monitor is recorded; answers the measure
  // and the duration the render produced.
  std::pair<test::ToneMeasure, double> record_tone(const std::string& sink_name) {
    test::MonitorRecorder recorder(*server, sink_name);
    EXPECT_TRUE(recorder.wait_until_recording());
    render_probe().tone_hz = static_cast<float>(kToneHz);
    render_probe().amplitude = kToneAmplitude;
    const uint64_t start_frames = render_probe().frames;
    render_probe().signal = ProbeSignal::Tone;
    EXPECT_TRUE(test::wait_for([&] { return render_probe().frames >= start_frames + 48000; }, 10s));
    render_probe().signal = ProbeSignal::RenderOutput;
    const double rendered_s = static_cast<double>(render_probe().frames - start_frames) / 48000.0;
    // The queued periods reach the monitor: the tone, then 100 ms of the silent render after it.
    EXPECT_TRUE(recorder.wait_until_sound_has_ended(1000, 4800, 10s));
    return {test::measure_tone(recorder.stop(), 2, 48000.0), rendered_s};
  }

  void expect_tone(const std::pair<test::ToneMeasure, double>& recorded) {
    const auto& [m, rendered_s] = recorded;
    EXPECT_GT(m.cycles, 800u);
    EXPECT_NEAR(m.frequency_hz, kToneHz, 1.0);
    // A sine of amplitude A has an RMS of A/√2: −9.03 dBFS for 0.5.
    EXPECT_NEAR(20.0 * std::log10(m.rms), 20.0 * std::log10(kToneAmplitude / std::sqrt(2.0)), 0.2);
    // Every rendered cycle reaches the sink; a busy server's dropout may add a gap of silence.
    EXPECT_NEAR(m.sounding_s, rendered_s, 0.1) << "from the first to the last loud sample: " << m.seconds << " s";
  }

  std::unique_ptr<test::PulseServer> server;
  std::shared_ptr<AudioRezore> engine;
};

TEST_F(EnginePulseTest, OpensTheDefaultSinkAndPlaysTheRenderedTone) {
  testing::internal::CaptureStderr();
  start();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log_has(log, "[Quorvane Audio] Opened stream 'Pulse#0::QuorvaneMain' (48000 Hz, 2 ch)\n")) << log;
  AudioConfig expected = default_audio_config();
  expected.device_name = "QuorvaneMain";
  EXPECT_EQ(current(), expected);
  EXPECT_FALSE(fallback());

  expect_tone(record_tone("qv_main"));
}

TEST_F(EnginePulseTest, UnloadedSinkIsRecoveredFromAndSwitchedBackToWhenItReturns) {
  int alt_module = server->load_null_sink("qv_alt", "QuorvaneAlt", "float32le");
  ASSERT_GE(alt_module, 0);
  start();
  auto switched = audio_rezore_set_device(*engine, "QuorvaneAlt");
  ASSERT_TRUE(switched.ok()) << switched.error();
  EXPECT_EQ(switched->device_name, "QuorvaneAlt");

  testing::internal::CaptureStderr();
  server->unload_module(alt_module);
  // About 0.5 s and 2 s on an idle machine; the bounds leave room for a loaded sanitizer run.
  const bool recovered =
      test::wait_for([&] { return fallback() && current().device_name == "QuorvaneMain"; }, 15s);
  alt_module = server->load_null_sink("qv_alt", "QuorvaneAlt", "float32le");
  const bool switched_back =
      test::wait_for([&] { return !fallback() && current().device_name == "QuorvaneAlt"; }, 15s);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(recovered) << log;
  ASSERT_TRUE(switched_back) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Stream Error] PulseAudio stream failed: ")) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Stream error detected; initiating hot-plug recovery...\n"));
  EXPECT_TRUE(log_has(log, "[Quorvane Audio] Opened stream 'Pulse#0::QuorvaneMain' (48000 Hz, 2 ch)\n"));
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Preferred device 'QuorvaneAlt' reconnected; switching back...\n"));

  expect_tone(record_tone("qv_alt"));
}

// A frozen server (SIGSTOP) raises no stream error; its silence does. With the server unable to
// answer, the reopen and the default both fail after their timeouts and the headless clock
// takes over.
TEST_F(EnginePulseTest, FrozenServerMovesTheEngineToTheHeadlessClock) {
  start();
  ASSERT_TRUE(test::wait_for([] { return render_probe().calls > 10; }, 30s));
  ASSERT_FALSE(fallback());

  testing::internal::CaptureStderr();
  ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
  struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{server->pid()};
  const auto on_headless_clock = [&] {
    std::lock_guard lock(engine->stream_mutex);
    return fallback() && !engine->stream;
  };
  const bool headless = test::wait_for(on_headless_clock, 20s);
  const uint64_t calls = render_probe().calls;
  const bool flowing = headless && test::wait_for([&] { return render_probe().calls > calls + 20; }, 30s);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(headless) << log;
  EXPECT_TRUE(flowing) << "the headless clock renders";
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Stream Error] No audio callbacks for 1 s\n")) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Stream error detected; initiating hot-plug recovery...\n"));

  // Telemetry is published again: its publish counter moves.
  const auto publishes = [&] {
    const TelemetryBytes bytes = rezore_read_telemetry(*engine);
    uint64_t v = 0;
    std::memcpy(&v, bytes.data(), 8);
    return v;
  };
  const uint64_t first = publishes();
  EXPECT_TRUE(test::wait_for([&] { return publishes() > first; }, 30s));
}

// The whole path: a deck's track through the real render, the stream and the sink.
TEST_F(EnginePulseTest, ADeckPlaysItsTrackOnTheSink) {
  engine = test::start_engine_on_pulse(server->address());
  auto track = make_ref<DecodedAudio>();
  track->sample_rate = 48000;
  track->frames = 10 * 48000;
  track->left.resize(track->frames);
  for (uint64_t i = 0; i < track->frames; ++i) {
    track->left[i] = kToneAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * i / 48000.0));
  }
  track->right = track->left;
  ASSERT_TRUE(rezore_send_command(*engine, make_load_track_command(0, 1, 1.0f, track, make_ref<BeatGrid>())).ok());
  // Unity gain from deck to output: the deck off the crossfader, master volume 1.
  engine->params->set_deck(0, DeckParam::CrossfaderAssign, 1.0f);
  engine->params->set_global(GlobalParam::MasterVolume, 1.0f);

  test::MonitorRecorder recorder(*server, "qv_main");
  ASSERT_TRUE(recorder.wait_until_recording());
  engine->params->set_deck(0, DeckParam::Play, 1.0f);
  ASSERT_TRUE(recorder.wait_until_sound_lasts(1000, 72000, 60s)) << "1.5 s of the tone reach the monitor";
  const test::ToneMeasure m = test::measure_tone(recorder.stop(), 2, 48000.0);
  EXPECT_GT(m.cycles, 1000u);
  EXPECT_NEAR(m.frequency_hz, kToneHz, 1.0);
  EXPECT_NEAR(20.0 * std::log10(m.rms), 20.0 * std::log10(kToneAmplitude / std::sqrt(2.0)), 0.3);
}

TEST(EngineWithoutSoundServer, StartsOnTheHeadlessClock) {
  render_probe().reset();
  test::TempDir no_server;
  testing::internal::CaptureStderr();
  auto engine = audio_rezore_start(std::make_shared<PulseOutputService>("unix:" + (no_server.path() / "native").string()),
                                   AudioStartOptions{&test::probe_render});
  // The watchdog may have logged the clock thread's priority after it.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::StartsWith("[Quorvane Audio] Hardware audio stream unavailable (PulseAudio connection failed: "
                                  "Connection refused), starting headless clock fallback.\n"));
  EXPECT_TRUE(flag_set(engine->audio_fallback));
  EXPECT_EQ(audio_rezore_current_config(*engine), default_audio_config());
  EXPECT_TRUE(test::wait_for([] { return render_probe().calls > 10; }, 30s));
  EXPECT_EQ(render_probe().last_samples, 480u * 2);

  // The snapshot shows the fallback (32) beside the constant bit (8), and one publish per pass of
  // 480 frames: 100 a second of the headless clock (its pace against the wall clock is the audio
  // benchmark's figure; here the count follows the passes, however slowly they come).
  const auto read_u64 = [&](size_t offset) {
    const TelemetryBytes bytes = rezore_read_telemetry(*engine);
    uint64_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 8);
    return v;
  };
  EXPECT_EQ(read_u64(32) & 0xFFFFFFFFu, 40u);
  const uint64_t first = read_u64(0);
  const uint64_t first_pass = render_probe().calls;
  ASSERT_TRUE(test::wait_for([&] { return render_probe().calls >= first_pass + 100; }, 30s));
  const uint64_t publishes = read_u64(0) - first;
  const uint64_t passes = render_probe().calls - first_pass;
  // Each pair of reads may straddle one pass.
  EXPECT_NEAR(static_cast<double>(publishes), static_cast<double>(passes), 2.0);
}

}  // namespace
}  // namespace qv
