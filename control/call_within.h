// A call that may never return (a library blocked on a lock that a dead process left held),
// made on a thread of its own and given up on after a while. Control and start-up threads only:
// it starts a thread per call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/thread_name.h"

namespace qv {

// `call()`'s result, or nothing when it has not returned within `wait` (or no thread could
// start). A call given up on keeps running on its detached thread, named `thread_name`, and
// whatever it captures must outlive it: capture by value.
template <class Call>
std::optional<std::invoke_result_t<Call&>> call_within(std::string thread_name, std::chrono::milliseconds wait, Call call) {
  using Result = std::invoke_result_t<Call&>;
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread thread;
  if (!start_named_thread(thread, std::move(thread_name), [outcome, call = std::move(call)]() mutable {
        Result result = call();
        std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
        outcome->done.notify_all();
      })) {
    return std::nullopt;
  }
  thread.detach();
  std::unique_lock lock(outcome->mutex);
  outcome->done.wait_for(lock, wait, [&] { return outcome->result.has_value(); });
  return outcome->result;
}

}  // namespace qv
