// Shared pieces of the controller tests: an engine link made of a real parameter block (with
// its defaults) and a sender that records every command or refuses like a full ring.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/command_ring.h"
#include "control/engine_link.h"

namespace qv::test {

class RecordingSink final : public EngineCommandSink {
 public:
  Status send(const RezoreCommand& command) override {
    std::lock_guard lock(mutex_);
    if (full) return make_error(std::string(kCommandRingFullError));
    sent_.push_back(command);
    return {};
  }
  std::vector<RezoreCommand> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool full = false;

 private:
  std::mutex mutex_;
  std::vector<RezoreCommand> sent_;
};

struct TestEngine {
  std::shared_ptr<ParamBlock> params = make_param_block();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  EngineLink link() const { return EngineLink{params, sink}; }
};

}  // namespace qv::test
