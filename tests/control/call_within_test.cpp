// A call that never returns is given up on, and the caller goes on; one that returns gives its
// result.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "control/call_within.h"

namespace qv {
namespace {

TEST(CallWithin, GivesUpOnACallThatDoesNotReturnAndKeepsAResultThatDoes) {
  // Blocked until the test lets it go, as a library waits on a lock no one will release.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> blocked_call_ended = finished->get_future();
  const std::optional<int> given_up = call_within("quorvane-test-call", std::chrono::milliseconds(50), [released, finished] {
    released.wait();
    finished->set_value();
    return 1;
  });
  EXPECT_FALSE(given_up.has_value());
  // Its thread still runs on what it captured, and ends once let go.
  release->set_value();
  blocked_call_ended.wait();

  EXPECT_EQ(call_within("quorvane-test-call", std::chrono::seconds(30), [] { return 7; }), std::optional<int>(7));
}

}  // namespace
}  // namespace qv
