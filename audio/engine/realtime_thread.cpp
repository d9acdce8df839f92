// FTZ/DAZ keep tiny values in filter and reverb tails from slowing the arithmetic by orders of
// magnitude; real-time scheduling keeps ordinary threads from delaying a buffer. A desktop user
// is refused SCHED_FIFO by the kernel, so the desktop's RealtimeKit is asked for it instead.
#include "audio/engine/realtime_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/realtime_kit.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace qv {
namespace {

// Once per process: a device switch or a recovery starts a new render thread with the same rights.
void log_once(const std::string& granted) {
  static std::atomic<bool> logged{false};
  // relaxed: only decides which caller prints; nothing is published with it.
  if (logged.exchange(true, std::memory_order_relaxed)) return;
  std::fprintf(stderr, "[Quorvane Audio] Render thread priority: %s\n", granted.c_str());
}

}  // namespace

void prepare_realtime_thread(RealtimeHandoff* handoff) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() | kFlushDenormalsMask);
#endif
  sched_param param{};
  param.sched_priority = kRenderFifoPriority;
  const FifoScheduler ask = handoff ? handoff->ask_fifo : &pthread_setschedparam;
  // Refused without CAP_SYS_NICE or RLIMIT_RTPRIO, the normal case for a desktop user.
  const bool granted = ask(pthread_self(), SCHED_FIFO, &param) == 0;
  if (!handoff) return;
  // relaxed: published by the release store of the id below.
  handoff->fifo_granted.store(granted, std::memory_order_relaxed);
  // release: the id carries the answer stored above to the control thread's acquire exchange.
  handoff->thread_id.store(static_cast<int32_t>(::syscall(SYS_gettid)), std::memory_order_release);
}

void finish_realtime_setup(RealtimeHandoff& handoff) {
  // acquire: pairs with the render thread's release store; taking the id marks it seen to.
  const int32_t thread_id = handoff.thread_id.exchange(0, std::memory_order_acquire);
  if (thread_id == 0) return;
  if (handoff.fifo_granted.load(std::memory_order_relaxed)) {
    log_once("SCHED_FIFO " + std::to_string(kRenderFifoPriority));
    return;
  }
  const RealtimeKitGrant grant = realtime_kit_raise_thread(thread_id, kRenderFifoPriority, kRenderNiceLevel);
  switch (grant.kind) {
    case RealtimeKitGrant::Kind::Realtime:
      log_once("SCHED_FIFO " + std::to_string(grant.level) + " through RealtimeKit");
      break;
    case RealtimeKitGrant::Kind::HighPriority:
      log_once("nice " + std::to_string(grant.level) + " through RealtimeKit (real-time refused)");
      break;
    case RealtimeKitGrant::Kind::None:
      log_once("normal (real-time refused, no RealtimeKit)");
      break;
  }
}

uint32_t current_denormal_flags() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr() & kFlushDenormalsMask;
#else
  return 0;
#endif
}

}  // namespace qv
