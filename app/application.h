// The running application: the async runtime, the bridge server, the event loop and the window
// host, wired to the command table through one AppHandle. Built and run on the thread that
// becomes the event loop; `run` (app/run.h) uses it for the executable, benchmarks and tests
// use it to drive the real program in-process.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "app/app_config.h"
#include "app/app_handle.h"
#include "common/result.h"
#include "platform/async_runtime.h"
#include "platform/bridge_server.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/fair_queue.h"
#include "platform/window_host.h"

namespace qv {

class Application {
 public:
  // Starts the runtime and the bridge, creates the configured windows on the bridge's page and
  // runs set-up. Call on the event loop's thread, before run_event_loop. Without `dialogs` the
  // dialogs answer from the script that the environment names (headless mode). The bridge's
  // token is made here, for this run alone.
  static Result<std::unique_ptr<Application>> build(const AppConfig& config, uint16_t port, const Environment& env,
                                                    std::unique_ptr<EventLoop> loop, std::unique_ptr<WindowHost> windows,
                                                    std::shared_ptr<DialogService> dialogs = nullptr);
  ~Application();

  const AppHandle& handle() const { return handle_; }
  BridgeServer& bridge() { return *bridge_; }
  EventLoop& event_loop() { return *loop_; }
  WindowHost& windows() { return *windows_; }

  int run_event_loop() { return loop_->run(); }

  // From now on no command runs: invocations still queued and new ones are answered at once
  // with "Quorvane is shutting down", and the library's folder walks and imports stop at their
  // next file, so that their commands answer before the process ends. Any thread.
  void begin_shutdown();

  // Records in the library that this run ends by request, so the next start offers its
  // session as left cleanly, and closes it with its log folded in. False, with a line on
  // standard error naming the files to keep together, when the log stays beside the file. Any
  // thread, at the very end; nothing without a library.
  bool record_clean_exit() const;

  // Ends the event loop once every invocation has been answered, or after `limit` at most.
  // Event loop thread.
  void quit_when_answered(std::chrono::milliseconds limit);

  // The end after the last window closed: a page's last messages (the clean-exit checkpoint its
  // unload sends) may still be on their way, so commands keep running until every page's socket
  // has closed and what they sent has been answered, `page_wait` at most; then as a signal does.
  // Event loop thread.
  void end_after_pages_left(std::chrono::milliseconds page_wait, std::chrono::milliseconds answer_wait);

 private:
  Application() = default;
  // Runs `then` on the event loop once `done` answers true, or after `limit` at most.
  void poll_until(std::function<bool()> done, std::chrono::milliseconds limit, std::function<void()> then);

  std::unique_ptr<AsyncRuntime> runtime_;
  std::unique_ptr<EventLoop> loop_;
  // Invocations on their way to the event loop, the pages in turn.
  std::unique_ptr<FairInvocationQueue> loop_queue_;
  std::unique_ptr<WindowHost> windows_;
  std::unique_ptr<BridgeServer> bridge_;
  AppHandle handle_{AppServices{}};
};

}  // namespace qv
