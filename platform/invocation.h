// One command invocation as the bridge delivers it: the name, the arguments object and a
// one-shot reply. Created on the bridge's network thread, then owned by whichever thread runs
// the command (event loop or async runtime); the reply may be sent from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/json.h"
#include "platform/command_answer.h"

namespace qv {

// Answers exactly once: the first answer goes to the sink, later ones are dropped, and a reply
// destroyed without an answer sends an error so that the page's call never hangs.
class Reply {
 public:
  using Sink = std::function<void(CommandAnswer)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  // Answers false when this reply has answered already.
  bool answer(CommandAnswer answer) {
    if (!sink_) return false;
    Sink sink = std::exchange(sink_, nullptr);
    sink(std::move(answer));
    return true;
  }

  bool answered() const { return !sink_; }

 private:
  void drop() {
    if (sink_) answer(CommandAnswer::error("The command ended without answering"));
  }

  Sink sink_;
};

struct Invocation {
  std::string command;
  json::Value args;
  Reply reply;
  // The page it came from (0 for none): work is shared fairly between sources, and each
  // source's invocations run in the order it sent them.
  uint64_t source = 0;
};

}  // namespace qv
