// Keep-awake against a fake screen saver and logind on a private bus: what is asked for on,
// what is given back off, and that a missing bus holds nothing without failing.
#include "platform/keep_awake.h"

#include <gtest/gtest.h>

#include "fake_inhibitor.h"

namespace qv {
namespace {

using Calls = std::vector<std::string>;

TEST(KeepAwake, HoldsBothInhibitorsWhileOnAndReleasesThemOff) {
  if (!test::PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.started());
  test::FakeInhibitor fake(bus.address());
  ASSERT_TRUE(fake.started());
  test::BusEnvironment env(bus.address());

  set_keep_awake(true);
  set_keep_awake(true);  // already held: not asked for twice
  EXPECT_TRUE(keep_awake_held());
  EXPECT_EQ(fake.calls(), (Calls{"Inhibit(Quorvane,Booth lock is on)",
                                 "login1.Inhibit(idle:sleep,Quorvane,Booth lock is on,block)"}));
  EXPECT_EQ(fake.logind_locks_held(), 1);

  set_keep_awake(false);
  EXPECT_FALSE(keep_awake_held());
  EXPECT_EQ(fake.calls().back(), "UnInhibit(1)");
  EXPECT_EQ(fake.logind_locks_held(), 0);

  set_keep_awake(true);
  EXPECT_EQ(fake.calls().size(), 5u) << "a new request after a release";
  set_keep_awake(false);
  EXPECT_EQ(fake.calls().back(), "UnInhibit(2)");
}

TEST(KeepAwake, NoBusHoldsNothingAndIsNoError) {
  test::BusEnvironment env("");
  set_keep_awake(true);
  EXPECT_FALSE(keep_awake_held());
  set_keep_awake(false);
  EXPECT_FALSE(keep_awake_held());
}

}  // namespace
}  // namespace qv
