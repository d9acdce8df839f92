// The audio device commands through the dispatcher, on the scripted output service: the
// device list with and without an engine, the default configuration on the headless clock,
// and switching to a device and to one that is missing. Test thread and the engine's drivers.
#include <gtest/gtest.h>

#include "app/commands/audio_device_commands.h"
#include "engine_command_fixture.h"

namespace qv {
namespace {

using test::EngineCommandFixture;

// Runs the device commands against an output service whose devices, default and enumeration errors
// are set by the test. Most tests set the devices, start the engine if the command needs it, and
// compare the whole answer text. A device's key is known only to the service: the page sees an id
// made of the device's place in the list and its name, so key "b" at place 1 with name "B" is
// "Pulse#1::B". The fixture's output_ also shows which stream is open after a switch.
ScriptedDevice device(std::string key, std::string name, uint32_t rate = 48000, uint16_t channels = 2) {
  ScriptedDevice d;
  d.key = std::move(key);
  d.name = std::move(name);
  d.format = OutputFormat{rate, channels, SampleFormat::F32};
  return d;
}

TEST_F(EngineCommandFixture, DeviceListNeedsNoEngineAndIsEmptyWithoutDevices) {
  EXPECT_EQ(answer_text(command_table(), "list_audio_devices", "{}"), "[]");

  // The second argument picks the default by key, not by name or place. The quotes in the first
  // name check the escaping in both id and name.
  output_->set_devices({device("a", "Desk \"A\"", 44100, 6), device("b", "B")}, "b");
  EXPECT_EQ(answer_text(command_table(), "list_audio_devices", "{}"),
            R"([{"id":"Pulse#0::Desk \"A\"","name":"Desk \"A\"","host_type":"PulseAudio","max_channels":6,)"
            R"("default_sample_rate":44100,"is_default":false},)"
            R"({"id":"Pulse#1::B","name":"B","host_type":"PulseAudio","max_channels":2,)"
            R"("default_sample_rate":48000,"is_default":true}])");

  // The devices are still scripted, but a failed enumeration is answered as an empty list and not
  // as an error.
  output_->set_enumeration_error("server gone");
  EXPECT_EQ(answer_text(command_table(), "list_audio_devices", "{}"), "[]");
}

TEST_F(EngineCommandFixture, ConfigurationWaitsForTheEngineThenShowsTheDefaultOnTheHeadlessClock) {
  EXPECT_EQ(answer_text(command_table(), "get_audio_config", "{}"), "error: Audio engine is still initializing");
  // Arguments are checked before the engine: with no deviceId the answer names the missing key,
  // although the engine is not running either. Only a complete request gets as far as the engine
  // check below.
  EXPECT_EQ(answer_text(command_table(), "set_audio_device", "{}"),
            "error: invalid args `deviceId` for command `set_audio_device`: command set_audio_device missing "
            "required key deviceId");
  EXPECT_EQ(answer_text(command_table(), "set_audio_device", R"({"deviceId":"B"})"),
            "error: Audio engine is still initializing");

  start_engine();  // no devices: the headless clock
  EXPECT_EQ(answer_text(command_table(), "get_audio_config", "{}"),
            R"({"host_mode":"pulse_shared","device_id":null,"device_name":null,"sample_rate":48000,"buffer_frames":256})");
}

TEST_F(EngineCommandFixture, SwitchToADeviceOrFallBackFromAMissingOne) {
  output_->set_devices({device("a", "A"), device("b", "B", 44100)}, "a");
  start_engine();
  // A null device_id means that the engine is on the default device; device_name still tells which
  // one that is.
  EXPECT_EQ(answer_text(command_table(), "get_audio_config", "{}"),
            R"({"host_mode":"pulse_shared","device_id":null,"device_name":"A","sample_rate":48000,"buffer_frames":256})");

  const std::string on_b =
      R"({"host_mode":"pulse_shared","device_id":"Pulse#1::B","device_name":"B","sample_rate":44100,"buffer_frames":256})";
  // The switch answers with the new configuration, the same text that get_audio_config gives next.
  // The rate follows the device, from 48000 to 44100.
  EXPECT_EQ(answer_text(command_table(), "set_audio_device", R"({"deviceId":"Pulse#1::B"})"), on_b);
  EXPECT_EQ(answer_text(command_table(), "get_audio_config", "{}"), on_b);
  // A single live stream shows that the one on A was closed and not left running beside the new
  // one. The size must hold before the first element is read.
  ASSERT_EQ(output_->live_streams().size(), 1u);
  EXPECT_EQ(output_->live_streams()[0]->device_key, "b");

  // The command fails, yet it does change the output: the engine leaves B and returns to the
  // default, so the next answer shows A at 48000 with a null id. A caller must not take the error
  // to mean that the old device is still in use.
  EXPECT_EQ(answer_text(command_table(), "set_audio_device", R"({"deviceId":"Pulse#7::Gone"})"),
            "error: Requested output audio device not found");
  EXPECT_EQ(answer_text(command_table(), "get_audio_config", "{}"),
            R"({"host_mode":"pulse_shared","device_id":null,"device_name":"A","sample_rate":48000,"buffer_frames":256})");
}

TEST(AudioConfigResponse, AnErrorIsAnsweredAsItsText) {
  const CommandAnswer answer = serialize_audio_config_response(Result<AudioConfig>(make_error("device busy")));
  EXPECT_TRUE(answer.is_error());
  // The body is the bare message, neither quoted nor wrapped as JSON; is_error alone sets it apart
  // from a configuration.
  EXPECT_EQ(answer.body, "device busy");
}

}  // namespace
}  // namespace qv
