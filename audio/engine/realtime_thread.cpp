// FTZ/DAZ keep tiny values in filter and reverb tails from slowing the arithmetic by orders of
// magnitude; SCHED_FIFO keeps ordinary threads from delaying a buffer.
#include "audio/engine/realtime_thread.h"

#include <pthread.h>
#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace qv {

void prepare_realtime_thread() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | kFlushDenormalsMask);
#endif
  sched_param param{};
  param.sched_priority = kRenderFifoPriority;
  // Failure (no CAP_SYS_NICE, no RLIMIT_RTPRIO) is the normal case for a desktop user; ignored.
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

uint32_t current_denormal_flags() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr() & kFlushDenormalsMask;
#else
  return 0;
#endif
}

}  // namespace qv
