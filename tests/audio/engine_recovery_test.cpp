// The headless clock and the watchdog on the scripted output service: start without a device,
// recovery after a stream error or an unplugged device, switch back, and a clean drop.
#include <gmock/gmock.h>

#include <filesystem>

#include "engine_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::EngineTest;
using test::log_has;
using test::render_probe;
using test::scripted_device;

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(EngineTest, WithoutDevicesTheHeadlessClockRendersAtTheWallClocksPace) {
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  start();
  // The watchdog may have logged the clock thread's priority after it.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::StartsWith("[Quorvane Audio] Hardware audio stream unavailable (No output audio device found), "
                                  "starting headless clock fallback.\n"));
  EXPECT_TRUE(fallback());
  EXPECT_EQ(current(), default_audio_config());

  ASSERT_TRUE(settles([] { return render_probe().calls >= 50; }));
  // 10 ms of frames per pass, and never ahead of the wall clock by more than one pass.
  const uint64_t frames = render_probe().frames;
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(render_probe().last_samples, 480u * 2);
  EXPECT_EQ(render_probe().last_rate, 48000u);
  EXPECT_LE(static_cast<double>(frames), 48000.0 * elapsed_s + 480.0);
}

TEST_F(EngineTest, HeadlessClockPassIsTenMillisecondsOfFramesWhateverTheChannelCount) {
  fake->set_devices({scripted_device("s", "Surround", 44100, 6)}, "s");
  start();
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  fake->unplug("s");
  ASSERT_TRUE(settles([&] { return live_devices().empty() && render_probe().last_samples == 441u * 6; }));
  EXPECT_TRUE(fallback());
}

TEST_F(EngineTest, UnpluggedDeviceRecoversToTheDefaultAndIsSwitchedBackWhenItReturns) {
  fake->set_devices({scripted_device("a", "A"), scripted_device("b", "B", 44100)}, "a");
  start();
  ASSERT_TRUE(audio_rezore_set_device(*engine, "Pulse#1::B").ok());

  testing::internal::CaptureStderr();
  fake->unplug("b");
  // Within one tick (500 ms) plus the reopen.
  ASSERT_TRUE(settles(
      [&] { return fallback() && live_devices() == std::vector<std::string>{"a"} && current().device_name == "A"; }));
  EXPECT_EQ(current().device_id, std::nullopt);
  EXPECT_EQ(current().device_name, "A");
  EXPECT_EQ(audio_rezore_preferred_config(*engine).device_id, "Pulse#1::B");

  fake->plug(scripted_device("b", "B", 44100));
  // The switch back runs every fourth tick: within 2 s of the device's return.
  ASSERT_TRUE(settles([&] { return !fallback() && live_devices() == std::vector<std::string>{"b"}; }));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Stream Error] Device unplugged\n")) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Stream error detected; initiating hot-plug recovery...\n"));
  EXPECT_TRUE(log_has(log, "[Quorvane Audio] Opened stream 'Pulse#0::A' (48000 Hz, 2 ch)\n"));
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Preferred device 'Pulse#1::B' reconnected; switching back...\n"))
      << log;
  EXPECT_EQ(current().device_id, "Pulse#1::B");
  EXPECT_EQ(current().sample_rate, 44100u);
}

TEST_F(EngineTest, StreamErrorOnAPresentDeviceReopensThePreferredOne) {
  fake->set_devices({scripted_device("a", "A"), scripted_device("b", "B")}, "a");
  start();
  ASSERT_TRUE(audio_rezore_set_device(*engine, "B").ok());
  const size_t streams_before = fake->streams().size();
  fake->fail_streams("b", "glitch");
  ASSERT_TRUE(settles([&] { return fake->streams().size() > streams_before && live_devices().size() == 1; }));
  EXPECT_EQ(live_devices(), std::vector<std::string>{"b"});
  EXPECT_FALSE(fallback());
  const uint64_t calls = render_probe().calls;
  EXPECT_TRUE(settles([&] { return render_probe().calls > calls + 2; })) << "the new stream renders";
}

// A stream that goes quiet without an error (a frozen sound server) is recovered from as if it
// had failed: here the device is still listed, so its new stream takes over.
TEST_F(EngineTest, StreamThatStopsCallingBackIsReopened) {
  fake->set_devices({scripted_device("a", "A")}, "a");
  start();
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  const size_t streams_before = fake->streams().size();

  testing::internal::CaptureStderr();
  fake->stall_streams("a");
  const bool reopened =
      settles([&] { return fake->streams().size() > streams_before && live_devices().size() == 1; });
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reopened) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Stream Error] No audio callbacks for 1 s\n")) << log;
  EXPECT_TRUE(log_has(log, "[Quorvane Audio Watchdog] Stream error detected; initiating hot-plug recovery...\n"));
  EXPECT_FALSE(fallback());
  const uint64_t calls = render_probe().calls;
  EXPECT_TRUE(settles([&] { return render_probe().calls > calls + 2; })) << "the new stream renders";
}

TEST_F(EngineTest, LostOnlyDeviceMovesToTheHeadlessClock) {
  fake->set_devices({scripted_device("a", "A")}, "a");
  start();
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  fake->unplug("a");
  ASSERT_TRUE(settles([&] { return fallback() && live_devices().empty(); }));
  const uint64_t calls = render_probe().calls;
  EXPECT_TRUE(settles([&] { return render_probe().calls > calls + 3; })) << "the headless clock renders";
}

TEST_F(EngineTest, DroppedEngineLeavesNoThreadRunning) {
  std::thread([] {}).join();  // a sanitizer's own helper thread starts with the first thread
  const size_t baseline = thread_count();
  fake->set_devices({scripted_device("a", "A")}, "a");
  start();  // stream thread, watchdog, retire thread
  EXPECT_GE(thread_count(), baseline + 3);
  // A joined thread's entry in /proc can outlast the join for a moment (the kernel reaps it
  // after it has woken the joiner), longer on a loaded machine; one that keeps running stays.
  const auto back_to_baseline = [&] { return settles([&] { return thread_count() == baseline; }); };
  engine.reset();
  EXPECT_TRUE(back_to_baseline()) << thread_count() << " threads, " << baseline << " before the engine";

  fake->set_devices({}, std::nullopt);
  start();  // headless clock, watchdog, retire thread
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  engine.reset();
  EXPECT_TRUE(back_to_baseline()) << thread_count() << " threads, " << baseline << " before the engine";
}

}  // namespace
}  // namespace qv
