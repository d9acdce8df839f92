// The ending of the process: termination signals are taken by a thread of their own
// ("quorvane-signals"), so that a signal is handled at once rather than behind the commands
// queued on the event loop; a second signal ends the process at once. Main thread and that thread.
#pragma once

#include <chrono>
#include <functional>

namespace qv {

// Blocks SIGINT, SIGTERM and SIGHUP (a closed terminal) in the calling thread and in every thread it starts afterwards.
// Called first thing in the process, before any thread exists.
void block_termination_signals();

struct ShutdownSteps {
  // First signal: stop running commands; later ones are answered at once with an error.
  std::function<void()> begin;
  // Whether every invocation delivered so far has been answered.
  std::function<bool()> answered;
  // Ends the event loop; safe from any thread.
  std::function<void()> quit_loop;
  // The last steps before the process ends (queued answers out, recordings finished); false
  // when they could not leave everything whole, which makes the exit status 1.
  std::function<bool()> finish;
};

// Starts the signal thread. After the first signal it waits for the answers still pending,
// `answer_wait` at most, counted from the signal, then ends the event loop; the main thread
// then ends the process. If the loop is held by a command that does not return, the signal
// thread ends the process itself `exit_grace` later. False when the thread cannot start.
bool watch_termination_signals(ShutdownSteps steps, std::chrono::milliseconds answer_wait,
                               std::chrono::milliseconds exit_grace);

// Runs `finish` and ends the process with `code` (1 in place of 0 when `finish` answers false),
// once: a second caller waits for the first.
[[noreturn]] void exit_process_once(int code, const std::function<bool()>& finish);

}  // namespace qv
