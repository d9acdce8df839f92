// Device listing, device choice and stream opening on the scripted output service: ids, the
// default device, choosing by id or name, the open errors, buffer sizes and the device format.
#include "audio/engine/drivers.h"
#include "engine_fixture.h"

namespace qv {
namespace {

using test::EngineTest;
using test::render_probe;
using test::scripted_device;

// The system default is given by key, a2, yet both devices named A are expected to be marked as
// default, because the match is by name. The position in the id is what keeps the two apart.
TEST(OutputDeviceList, IdsCarryPositionAndNameAndDefaultGoesByName) {
  ScriptedOutputService fake;
  ScriptedDevice unnamed = scripted_device("u", "");
  // With no name the device is listed as Unknown Device, and with no readable format, as below, it
  // is still listed, with 2 channels at 48000 Hz.
  unnamed.name.reset();
  ScriptedDevice no_format = scripted_device("f", "NoFormat");
  no_format.format.reset();
  fake.set_devices({scripted_device("a1", "A", 44100, 6), scripted_device("a2", "A"), unnamed, no_format}, "a2");

  const std::vector<OutputDeviceInfo> expected = {
      {"Pulse#0::A", "A", "PulseAudio", 6, 44100, true},
      {"Pulse#1::A", "A", "PulseAudio", 2, 48000, true},
      {"Pulse#2::Unknown Device", "Unknown Device", "PulseAudio", 2, 48000, false},
      {"Pulse#3::NoFormat", "NoFormat", "PulseAudio", 2, 48000, false},
  };
  EXPECT_EQ(list_output_devices(fake), expected);

  // The devices are still set on the service; the error alone must empty the list.
  fake.set_enumeration_error("server gone");
  EXPECT_TRUE(list_output_devices(fake).empty());
}

TEST_F(EngineTest, StartsOnTheDefaultDeviceAtItsOwnRateAndChannels) {
  // The default is placed second, so opening simply the first device would fail the test.
  fake->set_devices({scripted_device("a", "A"), scripted_device("b", "B", 44100, 6)}, "b");
  testing::internal::CaptureStderr();
  start();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[Quorvane Audio] Opened stream 'Pulse#1::B' (44100 Hz, 6 ch)\n"), std::string::npos) << log;

  // Only the name and the rate are changed from the default config, so every other field, the
  // device id among them, must come back as it was.
  AudioConfig expected = default_audio_config();
  expected.device_name = "B";
  expected.sample_rate = 44100;
  EXPECT_EQ(current(), expected);
  EXPECT_FALSE(fallback());
  // Rendering happens on another thread, so the probe's last values mean nothing until a first
  // call has been seen.
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  EXPECT_EQ(render_probe().last_rate, 44100u);
  EXPECT_EQ(render_probe().last_channels, 6u);
  EXPECT_EQ(render_probe().last_samples, 256u * 6) << "a fixed 256-frame buffer is asked for first";
}

TEST_F(EngineTest, DeviceChosenByNameOrByIdIsTheSame) {
  fake->set_devices({scripted_device("a", "A"), scripted_device("b", "B")}, "a");
  start();
  for (const std::string wanted : {"B", "Pulse#1::B"}) {
    auto config = audio_rezore_set_device(*engine, wanted);
    ASSERT_TRUE(config.ok()) << config.error();
    // The id is kept exactly as it was asked for, name or full id, while device_name holds the
    // resolved name.
    EXPECT_EQ(config->device_id, wanted);
    EXPECT_EQ(config->device_name, "B");
    // A single live stream shows that the switch also ended the stream that ran before it.
    EXPECT_EQ(live_devices(), std::vector<std::string>{"b"});
    EXPECT_EQ(audio_rezore_preferred_config(*engine), *config);
    EXPECT_FALSE(fallback());
  }
}

TEST_F(EngineTest, MissingDeviceIsRefusedAndTheEngineFallsBackToTheDefault) {
  fake->set_devices({scripted_device("a", "A"), scripted_device("b", "B")}, "a");
  start();
  ASSERT_TRUE(audio_rezore_set_device(*engine, "B").ok());
  // B leaves the list (its stream plays on): otherwise the watchdog, finding the preferred device
  // listed, may switch back to it while a slow machine is still checking the fallback below.
  fake->set_devices({scripted_device("a", "A")}, "a");

  // Neither position 7 nor the name Gone is in the list, so nothing can match.
  auto answer = audio_rezore_set_device(*engine, "Pulse#7::Gone");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Requested output audio device not found");
  EXPECT_TRUE(fallback());
  // The current config describes the fallback, which has no chosen id, while the preferred config
  // checked below still holds B. The two must stay separate, or the engine would forget which
  // device to return to.
  EXPECT_EQ(current().device_id, std::nullopt);
  EXPECT_EQ(current().device_name, "A");
  EXPECT_EQ(live_devices(), std::vector<std::string>{"a"});
  EXPECT_EQ(audio_rezore_preferred_config(*engine).device_id, "B") << "a failed switch keeps the preferred device";
}

TEST_F(EngineTest, FailedSwitchWithNoUsableDeviceRunsOnTheHeadlessClock) {
  ScriptedDevice broken = scripted_device("a", "A");
  // The only device fails whenever its stream is built, so the start already ends in fallback, and
  // the switch below then fails for the same reason.
  broken.build_error = "device busy";
  fake->set_devices({broken}, "a");
  start();
  ASSERT_TRUE(fallback());
  auto answer = audio_rezore_set_device(*engine, "A");
  EXPECT_EQ(answer.error(), "device busy");
  EXPECT_TRUE(live_devices().empty());
  // Counting from here and asking for more than three further calls shows that rendering goes on,
  // not that one earlier pass was counted.
  const uint64_t calls = render_probe().calls;
  EXPECT_TRUE(settles([&] { return render_probe().calls > calls + 3; })) << "the headless clock renders";
}

TEST_F(EngineTest, OpenErrorsAnswerTheReasonOfTheLastCandidate) {
  struct Case {
    const char* what;
    std::vector<ScriptedDevice> devices;
    std::string enumeration_error;
    std::string answer;
  };
  // Each variant fails at a different point: not an output, no format, an error on build, an error
  // on play. Build and play errors are answered in the device's own words, the others with fixed
  // messages.
  ScriptedDevice not_output = scripted_device("d", "D");
  not_output.is_output = false;
  ScriptedDevice no_format = scripted_device("d", "D");
  no_format.format.reset();
  ScriptedDevice build_fails = scripted_device("d", "D");
  build_fails.build_error = "exclusive use";
  ScriptedDevice play_fails = scripted_device("d", "D");
  play_fails.play_error = "cannot start";
  const Case cases[] = {
      {"no device", {}, "", "No output audio device found"},
      {"enumeration fails", {scripted_device("d", "D")}, "server gone", "server gone"},
      {"not an output", {not_output}, "", "No compatible output stream!"},
      {"format unreadable", {no_format}, "", "No compatible output stream!"},
      {"24-bit format", {scripted_device("d", "D", 48000, 2, SampleFormat::Other)}, "", "Unsupported sample format"},
      {"build fails", {build_fails}, "", "exclusive use"},
      {"play fails", {play_fails}, "", "cannot start"},
  };
  start();
  for (const Case& c : cases) {
    // One engine runs through all the cases, so both the list and the enumeration error are
    // replaced every time; otherwise the error of one case would carry over into the next.
    fake->set_devices(c.devices, "d");
    fake->set_enumeration_error(c.enumeration_error);
    auto answer = audio_rezore_set_device(*engine, "D");
    // This has to be an ASSERT, since the next line reads the error, which a successful answer
    // does not have.
    ASSERT_FALSE(answer.ok()) << c.what;
    EXPECT_EQ(answer.error(), c.answer) << c.what;
    EXPECT_TRUE(fallback()) << c.what;
  }
}

TEST_F(EngineTest, UnsupportedFormatIsSkippedForTheNextDevice) {
  // The default device offers a format the engine cannot use, so a start that tried only the
  // default would end in fallback.
  fake->set_devices({scripted_device("s24", "Pro", 96000, 2, SampleFormat::Other), scripted_device("i16", "Usb", 48000, 2,
                                                                                                   SampleFormat::I16)},
                    "s24");
  start();
  EXPECT_EQ(live_devices(), std::vector<std::string>{"i16"});
  EXPECT_EQ(current().device_name, "Usb");
  EXPECT_EQ(fake->streams().front()->sample_format, SampleFormat::I16);
}

TEST_F(EngineTest, BufferSizeIsFixedFirstThenTheDevicesOwn) {
  ScriptedDevice refuses = scripted_device("a", "A");
  refuses.refuses_fixed_size = true;
  fake->set_devices({refuses}, "a");
  start();
  auto builds = fake->builds();
  // One opening makes two build attempts here: the fixed 256 frames, which the device refuses,
  // then no size at all, which it accepts.
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[0].settings.buffer_frames, 256u);
  EXPECT_FALSE(builds[0].succeeded);
  EXPECT_EQ(builds[1].settings.buffer_frames, std::nullopt);
  EXPECT_TRUE(builds[1].succeeded);
  EXPECT_EQ(current().buffer_frames, 256u) << "the requested size is reported";

  // Below 64 frames only the device's own size is asked for.
  AudioConfig small = default_audio_config();
  small.buffer_frames = 32;
  {
    // The test calls the driver functions directly, so it takes the driver mutex itself and holds
    // it over both steps, keeping other holders of that mutex from acting between the stop and the
    // open.
    std::lock_guard drivers(engine->driver_mutex);
    stop_drivers(*engine);
    ASSERT_TRUE(open_output_stream(*engine, small).ok());
  }
  // The earlier list was a copy, so it is fetched again. A total of three means that 32 frames led
  // to one attempt only, with no fixed size tried first.
  builds = fake->builds();
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[2].settings.buffer_frames, std::nullopt);
  EXPECT_EQ(current().buffer_frames, 32u);
}

TEST_F(EngineTest, SwitchWaitsForTheRenderStateSoTheNewDeviceFormatApplies) {
  // A slow render keeps the headless clock inside a pass far longer than a bounded wait.
  fake->set_devices({}, std::nullopt);
  start();
  ASSERT_TRUE(fallback());
  render_probe().delay_ms = 150;
  // Waiting for a first call makes sure that the headless clock is already rendering, 150 ms at a
  // time, when the switch is asked for.
  ASSERT_TRUE(settles([] { return render_probe().calls > 0; }));
  fake->plug(scripted_device("surround", "Surround", 44100, 6));
  auto config = audio_rezore_set_device(*engine, "Surround");
  ASSERT_TRUE(config.ok()) << config.error();
  render_probe().delay_ms = 0;
  // The count is taken after the switch, and more than two further calls must follow, so the last
  // values below come from rendering done since then. Six channels at 256 frames make 1536 samples
  // a call.
  const uint64_t calls = render_probe().calls;
  ASSERT_TRUE(settles([&] { return render_probe().calls > calls + 2; }));
  EXPECT_EQ(render_probe().last_rate, 44100u);
  EXPECT_EQ(render_probe().last_channels, 6u);
  EXPECT_EQ(render_probe().last_samples, 256u * 6);
}

}  // namespace
}  // namespace qv
