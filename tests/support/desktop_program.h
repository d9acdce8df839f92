// The program with the desktop shell, in the test's own process, for the desktop tests that
// need to reach into it (its windows, its bridge). GTK and WebKit stay on the thread that made
// them, which WebKit also expects to end them at exit: the test's main thread runs the event
// loop while the checks run on a thread of their own. GTK starts once per process, so one such
// test per executable.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/application.h"
#include "platform/gtk/desktop_shell.h"
#include "wait_for.h"

namespace qv::test {

// Runs `read` on the loop's thread (GTK's, where its windows must be read) and answers its result;
// from any other thread.
template <class Read>
auto read_on(EventLoop& loop, Read read) -> decltype(read()) {
  auto done = std::make_shared<std::promise<decltype(read())>>();
  auto answer = done->get_future();
  loop.post([done, read] { done->set_value(read()); });
  return answer.get();
}

class DesktopProgram {
 public:
  DesktopProgram(const std::filesystem::path& dir, std::span<const EmbeddedAsset> assets) {
    int argc = 1;
    char name[] = "quorvane";
    char* arguments[] = {name, nullptr};
    char** argv = arguments;
    Result<DesktopShell> shell = open_desktop_shell(argc, argv);
    if (!shell) {
      failure_ = shell.error();
      return;
    }
    AppConfig config = build_app_context();
    config.assets = assets;
    auto env = [dir](std::string_view key) -> std::optional<std::string> {
      if (key == "LOCALAPPDATA") return dir.string();
      if (key == "PULSE_SERVER") return "unix:" + (dir / "no-such-server").string();
      return std::nullopt;
    };
    auto built = Application::build(config, 0, env, std::move(shell->loop), std::move(shell->windows));
    if (!built) {
      failure_ = built.error();
      return;
    }
    app_ = std::move(*built);
    app_->windows().on_last_window_closed([this] { last_window_closed_.fetch_add(1); });
  }

  // Runs the event loop until `checks`, on a thread of their own, have returned.
  void run_checks(const std::function<void()>& checks) {
    std::thread checker([&] {
      checks();
      // The start-up thread (the starter pack's synthesis and stems) runs on unchecked; ending
      // the process under it would pull the statics from under a running thread.
      wait_for(
          [&] {
            const InitProgress progress = app_->handle().state()->init_progress();
            return progress.ready || progress.error.has_value();
          },
          std::chrono::seconds(120));
      app_->event_loop().quit(0);
    });
    app_->run_event_loop();
    checker.join();
  }

  const std::string& failure() const { return failure_; }
  Application& app() { return *app_; }
  int last_window_closed() const { return last_window_closed_.load(); }

 private:
  std::string failure_;
  std::unique_ptr<Application> app_;
  std::atomic<int> last_window_closed_{0};
};

}  // namespace qv::test
