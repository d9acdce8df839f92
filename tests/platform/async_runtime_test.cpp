// Blocking work run from a task: its result, its exception and the lifetime of what it
// captures. Test thread and the runtime's threads.
#include "platform/async_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

// Counts live copies; a copy destroyed twice drives the count below zero.
struct LiveCount {
  explicit LiveCount(std::atomic<int>& live) : live(&live) { ++*this->live; }
  LiveCount(const LiveCount& other) : live(other.live) { ++*live; }
  LiveCount(LiveCount&& other) noexcept : live(other.live) { ++*live; }
  ~LiveCount() { --*live; }
  std::atomic<int>* live;
};

TEST(RunBlocking, WorkRunsOnThePoolAndDestroysItsCapturesOnce) {
  std::atomic<int> live{0};
  std::promise<std::string> result;
  {
    AsyncRuntime runtime(1, 1);
    auto task = [&]() -> boost::asio::awaitable<std::string> {
      auto work = [count = LiveCount(live), text = std::string(64, 'x')] { return text + current_thread_name(); };
      std::string done = co_await run_blocking(runtime, std::move(work));
      auto fails = [count = LiveCount(live)]() -> int { throw std::runtime_error("work failed"); };
      try {
        co_await run_blocking(runtime, std::move(fails));
      } catch (const std::runtime_error& e) {
        done += std::string(" ") + e.what();
      }
      co_return done;
    };
    boost::asio::co_spawn(runtime.executor(), task, [&](std::exception_ptr, std::string s) {
      result.set_value(std::move(s));
    });
    EXPECT_EQ(result.get_future().get(), std::string(64, 'x') + "quorvane-block work failed");
  }
  EXPECT_EQ(live.load(), 0);
}

}  // namespace
}  // namespace qv
