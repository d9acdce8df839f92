// Invocations from many pages waiting for one thread (the event loop, or the pool's one-at-a-time
// lane): each turn runs the oldest invocation of the next page in a round, so a page waits for at
// most one invocation of each other page, however many any of them sent. Invocations are added
// from the bridge's parse threads; turns run on the thread they are posted to.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/invocation.h"

namespace qv {

class FairInvocationQueue {
 public:
  // How a turn reaches the thread that runs it: the turn runs after the turns posted before it.
  using Post = std::function<void(std::function<void()>)>;
  // What a turn does with the invocation it takes.
  using Run = std::function<void(std::unique_ptr<Invocation>)>;

  explicit FairInvocationQueue(Post post) : post_(std::move(post)) {}

  // Queues the invocation behind the others of its source and posts one turn. Any thread.
  void add(std::unique_ptr<Invocation> invocation, Run run);

  // From now on no invocation runs: those waiting, and those added later, are answered with
  // `answer` as an error. Any thread.
  void close(std::string answer);

 private:
  struct Waiting {
    std::unique_ptr<Invocation> invocation;
    Run run;
  };

  void turn();

  Post post_;
  std::mutex mutex_;
  std::map<uint64_t, std::deque<Waiting>> waiting_;  // by source
  std::deque<uint64_t> round_;  // the sources with invocations waiting, next first
  std::optional<std::string> closed_;
};

}  // namespace qv
