// Real-time priority from the desktop's RealtimeKit service (org.freedesktop.RealtimeKit1 on
// the system bus): how a desktop user's sound client gets SCHED_FIFO that the kernel refuses it
// directly. Control threads only: each call is a few blocking D-Bus round trips of at most 2 s.
#pragma once

#include <sys/types.h>

namespace qv {

struct RealtimeKitGrant {
  enum class Kind { None, Realtime, HighPriority };
  Kind kind = Kind::None;
  int level = 0;  // the SCHED_FIFO priority, or the nice level, granted
};

// Raises the thread with kernel id `thread_id` (a thread of this process): SCHED_FIFO at
// `priority`, lowered to the service's maximum, after RLIMIT_RTTIME has been lowered to the
// service's maximum as the service requires; when that is refused, the nice level `nice`, raised
// to the service's minimum. No bus or no service: nothing changes (the limit included) and
// Kind::None is answered, without an error.
RealtimeKitGrant realtime_kit_raise_thread(pid_t thread_id, int priority, int nice);

}  // namespace qv
