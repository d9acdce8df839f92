// A call that may never return (a library blocked on a lock that a dead process left held),
// made on a thread of its own and given up on after a while. Control and start-up threads only:
// it starts a thread per call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace qv {

// `call()`'s result, or nothing when it has not returned within `wait`. A call given up on
// keeps running on its detached thread, and whatever it captures must outlive it: capture by
// value.
template <class Call>
std::optional<std::invoke_result_t<Call&>> call_within(std::chrono::milliseconds wait, Call call) {
  using Result = std::invoke_result_t<Call&>;
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, call = std::move(call)]() mutable {
    Result result = call();
    std::lock_guard lock(outcome->mutex);
    outcome->result = std::move(result);
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  outcome->done.wait_for(lock, wait, [&] { return outcome->result.has_value(); });
  return outcome->result;
}

}  // namespace qv
