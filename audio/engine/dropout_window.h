// Output dropouts (the sound server's underflows) by the time they were noticed, kept for one
// minute so gig health can say how many the last minute had. Control threads only: the
// watchdog and the drivers add, the gig health command reads.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace qv {

class DropoutWindow {
 public:
  static constexpr int64_t kWindowNs = 60'000'000'000;

  // `count` dropouts noticed at `now_ns` (steady nanoseconds; times only move forward).
  void add(uint64_t count, int64_t now_ns);
  // The dropouts noticed in the minute before `now_ns`: one noticed exactly 60 s ago is gone.
  uint64_t in_last_minute(int64_t now_ns);

 private:
  void forget_before(int64_t now_ns);

  std::mutex mutex_;
  // At most one entry per watchdog tick and driver change lives a minute: about 120 entries.
  std::deque<std::pair<int64_t, uint64_t>> noticed_;
};

}  // namespace qv
