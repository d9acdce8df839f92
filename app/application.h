// The running application: the async runtime, the bridge server, the event loop and the window
// host, wired to the command table through one AppHandle. Built and run on the thread that
// becomes the event loop; `run` (app/run.h) uses it for the executable, benchmarks and tests
// use it to drive the real program in-process.
#pragma once

#include <chrono>
#include <memory>

#include "app/app_config.h"
#include "app/app_handle.h"
#include "common/result.h"
#include "platform/async_runtime.h"
#include "platform/bridge_server.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/window_host.h"

namespace qv {

class Application {
 public:
  // Starts the runtime and the bridge, creates the configured windows on the bridge's page and
  // runs set-up. Call on the event loop's thread, before run_event_loop. Without `dialogs` the
  // dialogs answer from the script that the environment names (headless mode).
  static Result<std::unique_ptr<Application>> build(const AppConfig& config, uint16_t port, const Environment& env,
                                                    std::unique_ptr<EventLoop> loop, std::unique_ptr<WindowHost> windows,
                                                    std::shared_ptr<DialogService> dialogs = nullptr);
  ~Application();

  const AppHandle& handle() const { return handle_; }
  BridgeServer& bridge() { return *bridge_; }
  EventLoop& event_loop() { return *loop_; }
  WindowHost& windows() { return *windows_; }

  int run_event_loop() { return loop_->run(); }

  // Ends the event loop once every invocation has been answered, or after `limit` at most.
  // Event loop thread.
  void quit_when_answered(std::chrono::milliseconds limit);

 private:
  Application() = default;

  std::unique_ptr<AsyncRuntime> runtime_;
  std::unique_ptr<EventLoop> loop_;
  std::unique_ptr<WindowHost> windows_;
  std::unique_ptr<BridgeServer> bridge_;
  AppHandle handle_{AppServices{}};
};

}  // namespace qv
