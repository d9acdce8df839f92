// Signal thread of the ending of the process: sigtimedwait with a short timeout, so the one
// thread both notices a second signal at once and follows the wait for pending answers.
#include "app/shutdown.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <atomic>
#include <thread>

#include "common/thread_name.h"

namespace qv {
namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

std::atomic<bool> g_exiting{false};

}  // namespace

void block_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool watch_termination_signals(ShutdownSteps steps, std::chrono::milliseconds answer_wait,
                               std::chrono::milliseconds exit_grace) {
  std::thread thread;
  const bool started = start_named_thread(thread, "quorvane-signals", [steps = std::move(steps), answer_wait, exit_grace] {
    using Clock = std::chrono::steady_clock;
    const sigset_t set = termination_set();
    bool signalled = false;
    bool loop_quit = false;
    Clock::time_point answer_deadline{};
    for (;;) {
      const timespec poll{0, 5'000'000};  // 5 ms: how often the pending answers are looked at
      const int sig = sigtimedwait(&set, nullptr, &poll);
      if (sig > 0) {
        if (signalled) {
          // The user insists: nothing more is waited for.
          std::fflush(stderr);
          std::_Exit(128 + sig);
        }
        signalled = true;
        answer_deadline = Clock::now() + answer_wait;
        steps.begin();
      }
      if (!signalled) continue;
      const auto now = Clock::now();
      if (!loop_quit && (steps.answered() || now >= answer_deadline)) {
        loop_quit = true;
        steps.quit_loop();
      }
      if (now >= answer_deadline + exit_grace) {
        std::fprintf(stderr, "[Quorvane] The event loop did not end; exiting.\n");
        exit_process_once(0, steps.finish);
      }
    }
  });
  if (started) thread.detach();
  return started;
}

void exit_process_once(int code, const std::function<void()>& finish) {
  if (g_exiting.exchange(true)) {
    // The other caller is ending the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (finish) finish();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace qv
