// The round of pages. One turn is posted per invocation, so the thread runs exactly as many
// turns as there are invocations, each taking the next page's oldest one.
#include "platform/fair_queue.h"

namespace qv {

void FairInvocationQueue::add(std::unique_ptr<Invocation> invocation, Run run) {
  std::optional<std::string> refused;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      refused = closed_;
    } else {
      const uint64_t source = invocation->source;
      std::deque<Waiting>& queue = waiting_[source];
      if (queue.empty()) round_.push_back(source);
      queue.push_back(Waiting{std::move(invocation), std::move(run)});
    }
  }
  if (refused) {
    invocation->reply.answer(CommandAnswer::error(std::move(*refused)));
    return;
  }
  post_([this] { turn(); });
}

void FairInvocationQueue::close(std::string answer) {
  std::map<uint64_t, std::deque<Waiting>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = answer;
    waiting.swap(waiting_);
    round_.clear();
  }
  // Answered outside the lock: an answer may reach back into the bridge.
  for (auto& [source, queue] : waiting) {
    for (Waiting& w : queue) w.invocation->reply.answer(CommandAnswer::error(answer));
  }
}

void FairInvocationQueue::turn() {
  Waiting next;
  {
    std::lock_guard lock(mutex_);
    // A close answered what was waiting; its turns find nothing.
    if (round_.empty()) return;
    const uint64_t source = round_.front();
    round_.pop_front();
    auto it = waiting_.find(source);
    next = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) {
      waiting_.erase(it);
    } else {
      round_.push_back(source);
    }
  }
  next.run(std::move(next.invocation));
}

}  // namespace qv
