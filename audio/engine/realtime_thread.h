// Real-time set-up of a thread that runs the render (an output stream's thread or the
// headless clock): prepare_realtime_thread once, on that thread, before its first render; what
// the thread could not get itself is asked of RealtimeKit by a control thread (the watchdog),
// since D-Bus calls allocate, lock and block.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>

namespace qv {

// MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
inline constexpr uint32_t kFlushDenormalsMask = 0x8040;

// The SCHED_FIFO priority the render thread asks for: above every normal thread, below the
// kernel's interrupt threads (50).
inline constexpr int kRenderFifoPriority = 10;
// The nice level asked of RealtimeKit when it refuses real-time scheduling.
inline constexpr int kRenderNiceLevel = -11;

// The scheduler call the render thread asks for SCHED_FIFO with (pthread_setschedparam; tests
// put a refusal in its place, since a test run as root would be granted it).
using FifoScheduler = int (*)(pthread_t thread, int policy, const sched_param* param);

// What a render thread leaves at its start for the control thread that finishes its set-up.
struct RealtimeHandoff {
  explicit RealtimeHandoff(FifoScheduler scheduler = &pthread_setschedparam) : ask_fifo(scheduler) {}
  const FifoScheduler ask_fifo;
  std::atomic<int32_t> thread_id{0};  // kernel id of a render thread not yet seen to; 0: none
  std::atomic<bool> fifo_granted{false};
};

// Sets FTZ/DAZ on the calling thread and asks for SCHED_FIFO; then, when `handoff` is given,
// leaves the thread's kernel id and the answer there. Never allocates, locks or logs.
void prepare_realtime_thread(RealtimeHandoff* handoff = nullptr);

// Control thread. For a render thread left in `handoff` since the last call: when SCHED_FIFO
// was refused, asks RealtimeKit (real-time, else a high priority). The first outcome in the
// process is logged. Nothing to do answers at once.
void finish_realtime_setup(RealtimeHandoff& handoff);

// The calling thread's MXCSR denormal bits (0 where the CPU has none).
uint32_t current_denormal_flags();

}  // namespace qv
