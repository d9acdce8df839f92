// Real-time set-up of a thread that runs the render (an output stream's thread or the
// headless clock): called once, on that thread, before its first render.
#pragma once

#include <cstdint>

namespace qv {

// MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
inline constexpr uint32_t kFlushDenormalsMask = 0x8040;

// The SCHED_FIFO priority the render thread asks for: above every normal thread, below the
// kernel's interrupt threads (50).
inline constexpr int kRenderFifoPriority = 10;

// Sets FTZ/DAZ on the calling thread and asks for SCHED_FIFO. Without the right to real-time
// scheduling the thread simply keeps its normal policy.
void prepare_realtime_thread();

// The calling thread's MXCSR denormal bits (0 where the CPU has none).
uint32_t current_denormal_flags();

}  // namespace qv
