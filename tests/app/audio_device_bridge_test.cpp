// The audio device commands end to end: a page on the real bridge of the in-process headless
// application, against a private PulseAudio server with one null sink, and against no server.
// Test thread, the application's event loop thread and the engine's stream.
#include <gtest/gtest.h>

#include "app/application.h"
#include "audio/rezore.h"
#include "headless_program.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace qv {
namespace {

class AudioDevicesThroughTheBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    program_.reset();
  }

  void start_application(const std::string& pulse_server) {
    auto env = [dir = dir_.path(), pulse_server](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      if (name == "PULSE_SERVER") return pulse_server;
      return std::nullopt;
    };
    program_ = std::make_unique<test::HeadlessProgram>(env);
    ASSERT_TRUE(program_->started());
  }

  // Sends one invocation and answers the text of the reply to it.
  std::string invoke(const std::string& cmd, const std::string& args) {
    const std::string id = std::to_string(++last_id_);
    program_->page().send_text(R"({"id":)" + id + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
    for (;;) {
      auto message = program_->page().read(std::chrono::seconds(30));
      if (!message) return "<no answer>";
      if (message->data.rfind(R"({"id":)" + id + ",", 0) == 0) return message->data;
    }
  }

  test::TempDir dir_;
  std::unique_ptr<test::PulseServer> server_;
  std::unique_ptr<test::HeadlessProgram> program_;
  int last_id_ = 0;
};

TEST_F(AudioDevicesThroughTheBridge, TheNullSinkIsListedChosenAndAMissingDeviceRefused) {
  if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  server_ = std::make_unique<test::PulseServer>("qv_null", "QuorvaneNull");
  ASSERT_TRUE(server_->started());
  start_application(server_->address());

  EXPECT_EQ(invoke("list_audio_devices", "{}"),
            R"({"id":1,"ok":[{"id":"Pulse#0::QuorvaneNull","name":"QuorvaneNull","host_type":"PulseAudio",)"
            R"("max_channels":2,"default_sample_rate":48000,"is_default":true}]})");

  // Start-up starts the engine on the same sound system, on its default sink, once it has seeded
  // the starter pack: a starved machine may need a minute or more for that.
  std::shared_ptr<AppState> state = program_->app().handle().state();
  ASSERT_TRUE(test::wait_for([&] { return state->audio_rezore.filled(); }, std::chrono::seconds(120)));
  const std::string on_default =
      R"({"host_mode":"pulse_shared","device_id":null,"device_name":"QuorvaneNull","sample_rate":48000,)"
      R"("buffer_frames":256})";
  EXPECT_EQ(invoke("get_audio_config", "{}"), R"({"id":2,"ok":)" + on_default + "}");
  EXPECT_EQ(invoke("set_audio_device", R"({"deviceId":"Pulse#0::QuorvaneNull"})"),
            R"({"id":3,"ok":{"host_mode":"pulse_shared","device_id":"Pulse#0::QuorvaneNull",)"
            R"("device_name":"QuorvaneNull","sample_rate":48000,"buffer_frames":256}})");
  EXPECT_FALSE(flag_set(state->audio_rezore.get()->audio_fallback));
  EXPECT_EQ(invoke("set_audio_device", R"({"deviceId":"Pulse#4::Missing"})"),
            R"({"id":4,"err":"Requested output audio device not found"})");
  EXPECT_EQ(invoke("get_audio_config", "{}"), R"({"id":5,"ok":)" + on_default + "}");
  EXPECT_TRUE(flag_set(state->audio_rezore.get()->audio_fallback));
}

TEST_F(AudioDevicesThroughTheBridge, NoSoundServerMeansAnEmptyList) {
  start_application("unix:" + (dir_.path() / "no-such-server").string());
  EXPECT_EQ(invoke("list_audio_devices", "{}"), R"({"id":1,"ok":[]})");
}

}  // namespace
}  // namespace qv
