// Booth lock and gig health through the command table: the parameter and the inhibitor held on
// a private bus, the health record's members and warning texts on a made-up power supply
// folder, and the answers before the engine exists. Test thread and the engine's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine_command_fixture.h"
#include "fake_inhibitor.h"
#include "platform/keep_awake.h"
#include "temp_dir.h"

namespace qv {
namespace {

using Calls = std::vector<std::string>;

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
            "\"Audio Fallback Active \u2014 primary USB interface disconnected\","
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

TEST_F(BoothHealthTest, WithoutTheEngineHealthAnswersDefaultsAndNoWarnings) {
  PowerFolder power(false, "37");
  state().connected_controllers.install([] { return size_t{3}; });
  EXPECT_EQ(health(),
            R"({"on_ac_power":false,"battery_percent":37,"audio_stream_healthy":true,"audio_fallback_active":false,)"
            R"("dsp_governor_active":false,"booth_lock_active":false,"connected_controllers":0,"warnings":[]})");
}

}  // namespace
}  // namespace qv
