// Signal thread of the ending of the process: a signal handler writes to a pipe that the
// thread polls with a short timeout, so the one thread both notices a second signal at once
// and follows the wait for pending answers.
#include "app/shutdown.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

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
  sigaddset(&set, SIGHUP);
  return set;
}

std::atomic<bool> g_exiting{false};
// The self-pipe: the handler writes the signal's number, the signal thread reads it.
int g_signal_pipe[2] = {-1, -1};

void on_termination_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  // write() is async-signal-safe; a full pipe already holds a signal to act on.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void block_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool watch_termination_signals(ShutdownSteps steps, std::chrono::milliseconds answer_wait,
                               std::chrono::milliseconds exit_grace) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The handler catches a signal whichever thread it reaches (a library's thread may not have
  // the signals blocked); normally that is the signal thread, the only one that unblocks them.
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  std::thread thread;
  const bool started = start_named_thread(thread, "quorvane-signals", [steps = std::move(steps), answer_wait, exit_grace] {
    using Clock = std::chrono::steady_clock;
    const sigset_t set = termination_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    bool signalled = false;
    bool loop_quit = false;
    Clock::time_point answer_deadline{};
    for (;;) {
      pollfd wait{g_signal_pipe[0], POLLIN, 0};
      ::poll(&wait, 1, 5);  // 5 ms: how often the pending answers are looked at
      unsigned char byte = 0;
      while (::read(g_signal_pipe[0], &byte, 1) == 1) {
        if (signalled) {
          // The user insists: nothing more is waited for.
          std::fflush(stderr);
          std::_Exit(128 + byte);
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

void exit_process_once(int code, const std::function<bool()>& finish) {
  if (g_exiting.exchange(true)) {
    // The other caller is ending the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (finish && !finish() && code == 0) code = 1;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace qv
