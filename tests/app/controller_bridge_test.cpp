// The controllers end to end: the in-process headless program with a page on its bridge,
// once without any MIDI system and once on a private JACK server (dummy driver) where a second
// RtMidi client plays the controller. Test thread, the program's threads and JACK's.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/application.h"
#include "audio/rezore.h"
#include "child_process.h"
#include "control/controller_manager.h"
#include "headless_program.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

// libjack reads the server name from the process environment.
class ScopedJackServerName {
 public:
  explicit ScopedJackServerName(const std::string& name) { ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); }
  ~ScopedJackServerName() { ::unsetenv("JACK_DEFAULT_SERVER"); }
};

std::string unique_name(const char* what) { return std::string("qv-") + what + "-" + std::to_string(::getpid()); }

// jackd with the dummy driver under a private name, stopped with SIGTERM so it cleans up.
class JackServer {
 public:
  explicit JackServer(std::string name) : name_(std::move(name)) {
    test::spawn(child_, {"/usr/bin/jackd", "--no-realtime", "-n", name_, "-d", "dummy"},
                test::ChildOptions{{"JACK_NO_AUDIO_RESERVATION=1"}, log_.path() / "out", log_.path() / "err"});
    const std::string probe = "jack_lsp -s '" + name_ + "' >/dev/null 2>&1";
    started_ = test::wait_for([&] { return std::system(probe.c_str()) == 0; }, std::chrono::seconds(30));
  }
  ~JackServer() {
    if (child_.pid > 0 && !child_.status) ::kill(child_.pid, SIGTERM);
    child_.reap(std::chrono::seconds(5));
  }
  bool started() const { return started_; }
  const std::string& name() const { return name_; }
  std::string log() const { return test::read_text_file(log_.path() / "err"); }

 private:
  std::string name_;
  test::TempDir log_;
  test::Child child_;
  bool started_ = false;
};

class ControllersThroughTheBridge : public ::testing::Test {
 protected:
  // The program goes before the JACK server it is connected to.
  void TearDown() override {
    program_.reset();
    jack_.reset();
  }

  void start_program() {
    auto env = [dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      if (name == "PULSE_SERVER") return "unix:" + (dir / "no-sound-server").string();
      return std::nullopt;
    };
    program_ = std::make_unique<test::HeadlessProgram>(env);
    ASSERT_TRUE(program_->started());
    state_ = program_->app().handle().state();
    ASSERT_TRUE(test::wait_for([&] { return state_->init_progress().ready; }, std::chrono::seconds(60)));
    EXPECT_EQ(state_->init_progress().stage, "Rezore Online");
  }

  // The "ok" or "err" part of the reply to one invocation.
  std::string invoke(const std::string& cmd, const std::string& args = "{}") {
    return program_->invoke(cmd, args, {}, std::chrono::seconds(30));
  }

  ParamBlock& params() { return *state_->audio_rezore.get()->params; }
  std::optional<MidiKey> learned() { return read_last_learned_midi(*state_->controller_manager.get()->last_message); }

  test::TempDir dir_;
  std::unique_ptr<JackServer> jack_;
  std::unique_ptr<test::HeadlessProgram> program_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ControllersThroughTheBridge, WithoutAnyMidiSystemTheDefaultsServe) {
  ScopedJackServerName no_server(unique_name("absent"));
  start_program();
  EXPECT_EQ(invoke("get_midi_mappings"),
            R"("ok":[{"channel":0,"status_kind":144,"data1":11,"script":"deck 1 play_pause","is_continuous":false},)"
            R"({"channel":1,"status_kind":144,"data1":11,"script":"deck 2 play_pause","is_continuous":false},)"
            R"({"channel":0,"status_kind":144,"data1":12,"script":"deck 1 cue","is_continuous":false},)"
            R"({"channel":1,"status_kind":144,"data1":12,"script":"deck 2 cue","is_continuous":false},)"
            R"({"channel":6,"status_kind":176,"data1":31,"script":"crossfader","is_continuous":true},)"
            R"({"channel":0,"status_kind":176,"data1":19,"script":"deck 1 fader","is_continuous":true},)"
            R"({"channel":1,"status_kind":176,"data1":19,"script":"deck 2 fader","is_continuous":true}])");
  EXPECT_EQ(invoke("refresh_midi_ports"), R"("ok":0)");
  EXPECT_EQ(invoke("get_last_learned_midi"), R"("ok":null)");
  EXPECT_EQ(invoke("list_hardware_controllers"), R"("ok":[])");
  EXPECT_EQ(invoke("bind_last_learned_midi", R"({"script":"deck 1 cue","isContinuous":false})"),
            "\"err\":\"No MIDI control movement detected yet \u2014 move a knob, fader, or pad first.\"");
  EXPECT_EQ(invoke("run_quorscript", R"({"script":"deck 2 play & deck 1 pause"})"), R"("ok":"deck 1 play=false")");
  EXPECT_EQ(params().deck(1, DeckParam::Play), 1.0f);
  EXPECT_EQ(invoke("run_quorscript", R"({"script":"bogus"})"), R"("err":"Unknown QuorScript action 'bogus'")");
}

TEST_F(ControllersThroughTheBridge, StartUpLoadsTheSavedMapping) {
  ScopedJackServerName no_server(unique_name("absent"));
  std::filesystem::create_directories(dir_.path() / "Quorvane");
  std::ofstream(dir_.path() / "Quorvane" / "midi_mappings.json") << R"([[6,176,31,"crossfader",true]])";
  start_program();
  EXPECT_EQ(invoke("get_midi_mappings"),
            R"("ok":[{"channel":6,"status_kind":176,"data1":31,"script":"crossfader","is_continuous":true}])");
}

TEST_F(ControllersThroughTheBridge, AControllerOnJackDrivesTheEngine) {
  jack_ = std::make_unique<JackServer>(unique_name("jack"));
  ASSERT_TRUE(jack_->started()) << jack_->log();
  ScopedJackServerName on_server(jack_->name());
  start_program();

  RtMidiOut controller(RtMidi::UNIX_JACK, "qv-test-controller");
  controller.openVirtualPort("keys");
  EXPECT_EQ(invoke("refresh_midi_ports"), R"("ok":1)");
  EXPECT_EQ(invoke("list_hardware_controllers"),
            R"("ok":[{"id":"midi:0","name":"qv-test-controller:keys","protocol":"MIDI","connected":true}])");
  // The gig health status counts the same list.
  EXPECT_NE(invoke("get_gig_health_status").find(R"("connected_controllers":1,)"), std::string::npos);

  auto send = [&](std::vector<unsigned char> bytes) { controller.sendMessage(&bytes); };
  // Messages arrive in order on one thread: once a marker is learned, everything sent before
  // it has been dispatched.
  uint8_t marker = 0;
  auto settle = [&](std::vector<unsigned char> bytes) {
    if (!bytes.empty()) send(std::move(bytes));
    ++marker;
    send({0xB9, marker, 0});
    ASSERT_TRUE(test::wait_for([&] { return learned() == MidiKey{9, 0xB0, marker}; }, std::chrono::seconds(30)));
  };

  // A two-byte message is not learned: nothing has changed a few driver periods later.
  send({0xC0, 5});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(invoke("get_last_learned_midi"), R"("ok":null)");

  // A note-on with velocity 0 is learned but plays nothing.
  send({0x90, 11, 0});
  ASSERT_TRUE(test::wait_for([&] { return learned().has_value(); }, std::chrono::seconds(30)));
  EXPECT_EQ(invoke("get_last_learned_midi"), R"("ok":[0,144,11])");
  settle({});
  EXPECT_EQ(params().deck(0, DeckParam::Play), 0.0f);

  // Soft takeover: the fader sits at 1.0, so 64 and 100 are held back until 127 reaches it.
  ASSERT_EQ(params().deck(0, DeckParam::ChannelFader), 1.0f);
  for (uint8_t v : {64, 100}) {
    settle({0xB0, 19, v});
    EXPECT_EQ(params().deck(0, DeckParam::ChannelFader), 1.0f) << int(v);
  }
  settle({0xB0, 19, 127});
  settle({0xB0, 19, 32});
  EXPECT_FLOAT_EQ(params().deck(0, DeckParam::ChannelFader), 32 / 127.0f);

  // The crossfader picks up at its centre, then spans -1 to 1.
  settle({0xB6, 31, 0});
  EXPECT_EQ(params().global(GlobalParam::CrossfaderPos), 0.0f);
  settle({0xB6, 31, 127});
  EXPECT_EQ(params().global(GlobalParam::CrossfaderPos), 1.0f);
  settle({0xB6, 31, 0});
  EXPECT_EQ(params().global(GlobalParam::CrossfaderPos), -1.0f);

  // A learned knob on the master volume; its first move lands near the volume and applies.
  send({0xB2, 7, 1});
  ASSERT_TRUE(test::wait_for([&] { return learned() == MidiKey{2, 0xB0, 7}; }, std::chrono::seconds(30)));
  EXPECT_EQ(invoke("bind_last_learned_midi", R"({"script":" master_volume ","isContinuous":true})"),
            R"("ok":{"channel":2,"status_kind":176,"data1":7,"script":"master_volume","is_continuous":true})");
  settle({0xB2, 7, 87});
  settle({0xB2, 7, 127});
  EXPECT_FLOAT_EQ(params().global(GlobalParam::MasterVolume), 1.25f);
  const std::string saved = test::read_text_file(dir_.path() / "Quorvane" / "midi_mappings.json");
  EXPECT_NE(saved.find("\"script\": \"master_volume\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace qv
