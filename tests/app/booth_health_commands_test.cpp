// Booth lock and gig health through the command table: the parameter and the inhibitor held on
// a private bus, the health record's members and warning texts on a made-up power supply
// folder, the answers before the engine exists, and the dropout warning of a stream that misses
// its deadlines on a PulseAudio null sink. Test thread and the engine's threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine_command_fixture.h"
#include "engine_on_pulse.h"
#include "fake_inhibitor.h"
#include "platform/keep_awake.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace qv {
namespace {

using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

// A power supply folder for the program: mains online or not, one battery at `capacity`.
class PowerFolder {
 public:
  PowerFolder(bool mains_online, const std::string& capacity) {
    std::filesystem::create_directories(dir_.path() / "AC");
    std::filesystem::create_directories(dir_.path() / "BAT0");
    std::ofstream(dir_.path() / "AC" / "type") << "Mains\n";
    std::ofstream(dir_.path() / "AC" / "online") << (mains_online ? "1\n" : "0\n");
    std::ofstream(dir_.path() / "BAT0" / "type") << "Battery\n";
    std::ofstream(dir_.path() / "BAT0" / "capacity") << capacity << "\n";
    ::setenv("QUORVANE_POWER_SUPPLY_DIR", dir_.path().c_str(), 1);
  }
  ~PowerFolder() { ::unsetenv("QUORVANE_POWER_SUPPLY_DIR"); }

 private:
  test::TempDir dir_;
};

class BoothHealthTest : public test::EngineCommandFixture {
 protected:
  std::string health() { return answer_text(command_table(), "get_gig_health_status", "{}"); }
};

TEST_F(BoothHealthTest, BoothLockSetsTheFlagAndHoldsAnInhibitorUntilSwitchedOff) {
  if (!test::PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.started());
  test::FakeInhibitor fake(bus.address());
  ASSERT_TRUE(fake.started());
  test::BusEnvironment env(bus.address());

  // Before the engine: the gate's text, and nothing asked of the bus.
  EXPECT_EQ(answer_text(command_table(), "set_booth_lock", R"({"enabled":true})"),
            "error: Audio engine is still initializing");
  EXPECT_TRUE(fake.calls().empty());

  start_engine();
  EXPECT_EQ(answer_text(command_table(), "set_booth_lock", R"({"enabled":true})"), "true");
  EXPECT_EQ(params().global(GlobalParam::BoothLockEnabled), 1.0f);
  EXPECT_NE(health().find(R"("booth_lock_active":true)"), std::string::npos);
  EXPECT_EQ(fake.calls(), (Calls{"Inhibit(Quorvane,Booth lock is on)",
                                 "login1.Inhibit(idle:sleep,Quorvane,Booth lock is on,block)"}));
  EXPECT_EQ(fake.logind_locks_held(), 1);

  EXPECT_EQ(answer_text(command_table(), "set_booth_lock", R"({"enabled":false})"), "false");
  EXPECT_EQ(params().global(GlobalParam::BoothLockEnabled), 0.0f);
  EXPECT_NE(health().find(R"("booth_lock_active":false)"), std::string::npos);
  EXPECT_EQ(fake.calls().back(), "UnInhibit(1)");
  EXPECT_EQ(fake.logind_locks_held(), 0);
  EXPECT_FALSE(keep_awake_held());

  EXPECT_EQ(answer_text(command_table(), "set_booth_lock", R"({"enabled":"yes"})").rfind("error: ", 0), 0u);
}

TEST_F(BoothHealthTest, HealthOnBatteryWithBothFlagsGivesTheThreeWarningsInOrder) {
  PowerFolder power(false, "37");
  start_engine();
  // The render rewrites the governor flag on every call; held, it renders silence only.
  hold_the_ring();
  engine_->audio_fallback->store(1);
  engine_->dsp_governor->store(1);
  EXPECT_EQ(health(),
            R"({"on_ac_power":false,"battery_percent":37,"audio_stream_healthy":false,"audio_fallback_active":true,)"
            R"("dsp_governor_active":true,"booth_lock_active":false,"connected_controllers":0,"warnings":[)"
            "\"Running on Battery (37%) \u2014 plug in AC power to prevent CPU/GPU throttling\","
            "\"No Sound Output \u2014 no sound server answered; the headless clock plays in silence\","
            "\"DSP Load Governor Active \u2014 background AI/scans paused to protect audio\"]}");

  // The controller manager's count, once it installs one.
  state().connected_controllers.install([] { return size_t{2}; });
  EXPECT_NE(health().find(R"("connected_controllers":2,)"), std::string::npos);
}

TEST_F(BoothHealthTest, PowerReadingsAndTheEngineFlagsDecideTheWarnings) {
  start_engine();
  hold_the_ring();
  engine_->audio_fallback->store(0);
  engine_->dsp_governor->store(0);
  {
    PowerFolder power(false, "255");
    EXPECT_EQ(health(),
              R"({"on_ac_power":false,"battery_percent":100,"audio_stream_healthy":true,"audio_fallback_active":false,)"
              R"("dsp_governor_active":false,"booth_lock_active":false,"connected_controllers":0,"warnings":[)"
              "\"Running on Battery (100%) \u2014 plug in AC power to prevent CPU/GPU throttling\"]}");
  }
  {
    PowerFolder power(true, "37");
    EXPECT_NE(health().find(R"("on_ac_power":true,"battery_percent":37,)"), std::string::npos);
    EXPECT_NE(health().find(R"("warnings":[])"), std::string::npos);
  }
  // A value the lock cannot be read from is no lock.
  params().set_global(GlobalParam::BoothLockEnabled, std::numeric_limits<float>::quiet_NaN());
  EXPECT_NE(health().find(R"("booth_lock_active":false)"), std::string::npos);
}

TEST_F(BoothHealthTest, TheFallbackWarningNamesWhatPlays) {
  ScriptedDevice desk;
  desk.key = "desk";
  desk.name = "Desk";
  output_->set_devices({desk}, "desk");
  start_engine();
  ASSERT_TRUE(test::wait_for([&] { return !output_->live_streams().empty(); }, 20s));
  // On a device but not the chosen one: the default output plays.
  engine_->audio_fallback->store(1);
  EXPECT_NE(health().find("Audio Fallback Active \u2014 the chosen output is gone; playing on the default output"),
            std::string::npos);
  EXPECT_EQ(health().find("No Sound Output"), std::string::npos);
  // No stream at all: the sound server is gone and the headless clock runs silent.
  output_->unplug("desk", "Connection refused");
  ASSERT_TRUE(test::wait_for([&] { return audio_rezore_on_headless_clock(*engine_); }, 20s));
  EXPECT_NE(health().find("No Sound Output \u2014 no sound server answered"), std::string::npos) << health();
  EXPECT_EQ(health().find("Audio Fallback Active"), std::string::npos);
}

TEST_F(BoothHealthTest, WithoutTheEngineHealthAnswersDefaultsAndNoWarnings) {
  PowerFolder power(false, "37");
  state().connected_controllers.install([] { return size_t{3}; });
  EXPECT_EQ(health(),
            R"({"on_ac_power":false,"battery_percent":37,"audio_stream_healthy":true,"audio_fallback_active":false,)"
            R"("dsp_governor_active":false,"booth_lock_active":false,"connected_controllers":0,"warnings":[]})");
}

// A render that oversleeps its period while `stall` is set, and the clock the dropouts are timed
// by, moved by the test alone.
std::atomic<bool> stall{false};
std::atomic<uint64_t> stalling_calls{0};
std::atomic<int64_t> test_now_ns{0};

void stalling_render(RenderState& state, float* out, size_t n_samples) {
  stalling_calls += 1;
  if (stall) std::this_thread::sleep_for(20ms);  // four 256-frame periods at 48 kHz
  rezore_render(state, out, n_samples);
}

class DropoutHealthTest : public BoothHealthTest {
 protected:
  void SetUp() override {
    BoothHealthTest::SetUp();
    if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    server_ = std::make_unique<test::PulseServer>("qv_gig", "QuorvaneGig");
    ASSERT_TRUE(server_->started());
  }
  void TearDown() override {
    stall = false;
    engine_.reset();  // before its server goes
    server_.reset();
    BoothHealthTest::TearDown();
  }

  // The dropout warning's count, or 0 without one.
  uint64_t dropouts_warned() {
    static const std::regex warning("\"Audio dropouts: ([0-9]+) in the last minute\"");
    std::smatch m;
    const std::string answer = health();
    return std::regex_search(answer, m, warning) ? std::stoull(m[1]) : 0;
  }

  std::unique_ptr<test::PulseServer> server_;
};

TEST_F(DropoutHealthTest, MissedDeadlinesWarnUntilAMinuteAfterTheLastDropout) {
  const int64_t start_ns = 1'000'000'000'000;
  test_now_ns = start_ns;
  engine_ = test::start_engine_on_pulse(server_->address(),
                                         AudioStartOptions{&stalling_render, [] { return test_now_ns.load(); }});
  state().audio_rezore.set(engine_);
  ASSERT_TRUE(test::wait_for([] { return stalling_calls > 50; }, 20s)) << "the stream never played";

  stall = true;
  // Seen within a watchdog tick of the server's report; the bound is for a loaded machine.
  EXPECT_TRUE(test::wait_for([&] { return dropouts_warned() > 0; }, 20s)) << health();
  stall = false;
  EXPECT_NE(health().find(R"("audio_stream_healthy":true)"), std::string::npos) << "no fallback, only gaps";

  // Still counted 59 s on; gone once a minute has passed since the last one. A busy machine may
  // add a gap of its own after the stall, dated later: the clock then moves on again.
  test_now_ns += 59'000'000'000;
  EXPECT_GT(dropouts_warned(), 0u);
  EXPECT_TRUE(test::wait_for(
      [&] {
        test_now_ns += 60'000'000'000;
        return dropouts_warned() == 0;
      },
      20s))
      << health();
}

}  // namespace
}  // namespace qv
