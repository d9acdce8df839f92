#include "audio/command_ring.h"

namespace qv {

Status CommandSender::send(RezoreCommand command) {
  bool pushed;
  {
    std::lock_guard lock(mutex_);
    pushed = producer_.push(command);
  }
  if (pushed) return {};
  // Released outside the lock: finishing a recording writes to disk.
  release_command_payload(command);
  return make_error(std::string(kCommandRingFullError));
}

}  // namespace qv
