// The minute of dropouts behind gig health's warning.
#include "audio/engine/dropout_window.h"

namespace qv {

void DropoutWindow::add(uint64_t count, int64_t now_ns) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  forget_before(now_ns);
  // Appending in time order keeps the oldest entry in front, which forget_before relies on to stop
  // early.
  noticed_.emplace_back(now_ns, count);
}

uint64_t DropoutWindow::in_last_minute(int64_t now_ns) {
  std::lock_guard lock(mutex_);
  forget_before(now_ns);
  uint64_t total = 0;
  for (const auto& [at_ns, count] : noticed_) total += count;
  return total;
}

// The caller holds mutex_; locking it again here would deadlock, as std::mutex is not recursive.
void DropoutWindow::forget_before(int64_t now_ns) {
  while (!noticed_.empty() && now_ns - noticed_.front().first >= kWindowNs) noticed_.pop_front();
}

}  // namespace qv
