// Wiring of the application (event loop thread), and its bounded wait at the end.
#include "app/application.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/startup.h"
#include "app/telemetry_emitter.h"
#include "platform/audio_output/pulse_output_service.h"
#include "library/session_checkpoint.h"
#include "library/track_library.h"
#include "platform/bridge_token.h"

namespace qv {
namespace {

constexpr const char* kShuttingDown = "Quorvane is shutting down";
constexpr int kRuntimeTaskThreads = 2;
constexpr int kBlockingThreads = 8;
// Tells the pages of the program's own windows that they are not in a browser: a page in a browser
// (headless mode) opens the stage output as a browser window itself.
constexpr const char* kDesktopWindowScript = "window.__QUORVANE_DESKTOP_WINDOW__ = true;";

}  // namespace

Result<std::unique_ptr<Application>> Application::build(const AppConfig& config, uint16_t port, const Environment& env,
                                                        std::unique_ptr<EventLoop> loop,
                                                        std::unique_ptr<WindowHost> windows,
                                                        std::shared_ptr<DialogService> dialogs) {
  std::unique_ptr<Application> app(new Application());
  Application* self = app.get();
  app->runtime_ = std::make_unique<AsyncRuntime>(kRuntimeTaskThreads, kBlockingThreads);
  app->loop_ = std::move(loop);
  app->windows_ = std::move(windows);
  app->handle_ = AppHandle(AppServices{app->loop_.get(), app->windows_.get(), app->runtime_.get(),
                                       [self](std::string_view event, std::string payload) {
                                         if (!self->bridge_) return;
                                         if (event == kTelemetryEvent) {
                                           self->bridge_->emit_telemetry(event, std::move(payload));
                                         } else {
                                           self->bridge_->emit(event, std::move(payload));
                                         }
                                       },
                                       std::make_shared<PulseOutputService>(env("PULSE_SERVER").value_or("")),
                                       dialogs ? std::move(dialogs) : make_scripted_dialog_service(env),
                                       [self](std::string_view query) { return self->bridge_->page_url(query); }});

  const std::string token = make_bridge_token();
  if (token.empty()) return make_error("no random source for the bridge token");
  // Invocations arrive on the bridge's parse threads; the event loop takes them page by page in
  // turn, each page's in the order it sent them. Once the process is ending, commands are
  // answered without running, so that an exit is not held up by a queue of them.
  app->loop_queue_ =
      std::make_unique<FairInvocationQueue>([self](std::function<void()> turn) { self->loop_->post(std::move(turn)); });
  auto handler = [self](std::unique_ptr<Invocation> invocation) {
    keep_read_arguments(*invocation);
    self->loop_queue_->add(std::move(invocation), [self](std::unique_ptr<Invocation> taken) {
      deliver_invocation(self->handle_, std::move(taken));
    });
  };
  Result<std::unique_ptr<BridgeServer>> bridge =
      BridgeServer::start(BridgeOptions{port, token, config.assets, app->windows_->shows_windows()}, std::move(handler));
  if (!bridge) return std::move(bridge).take_error();
  app->bridge_ = std::move(*bridge);

  app->windows_->on_file_drop([self](const FileDrop& drop) {
    if (self->bridge_) self->bridge_->emit(kFileDropEvent, file_drop_json(drop));
  });
  for (const WindowConfig& w : config.windows) {
    const std::string url = app->bridge_->origin() + "/" + w.page + "#t=" + token;
    const WindowOptions options{w.label, w.title, url, w.width, w.height, w.min_width, w.min_height, kDesktopWindowScript};
    Status created = app->windows_->create_window(options);
    if (!created) return make_error("window " + w.label + ": " + created.error());
  }

  setup_app(app->handle_, env);
  return app;
}

Application::~Application() {
  handle_.stop_emitting();
  if (bridge_) bridge_->stop(std::chrono::milliseconds(1000));
  // The runtime goes before the loop and the windows its tasks may still reach.
  runtime_.reset();
}

void Application::begin_shutdown() {
  loop_queue_->close(kShuttingDown);
  runtime_->serial_queue().close(kShuttingDown);
  if (std::shared_ptr<AppState> state = handle_.state()) {
    if (std::shared_ptr<TrackLibrary> library = state->track_library.get()) library->request_stop();
  }
}

bool Application::record_clean_exit() const {
  const std::shared_ptr<AppState> state = handle_.state();
  const std::shared_ptr<TrackLibrary> library = state ? state->track_library.get() : nullptr;
  if (!library) return true;
  if (Status marked = library_mark_session_clean_exit(*library); !marked) {
    std::fprintf(stderr, "[Quorvane] The session checkpoint could not be marked as a clean exit: %s\n",
                 marked.error().c_str());
  }
  // A copy of the .sqlite file alone is then a whole backup; when it is not, the user must hear
  // which files belong together before copying one of them.
  if (Status closed = library->close_for_exit(); !closed) {
    const std::filesystem::path file = library->data_dir() / library_database_file_name;
    std::fprintf(stderr,
                 "[Quorvane] The library's log could not be folded into its file (%s): keep %s together with "
                 "%s-wal and %s-shm beside it; a copy of the .sqlite file alone is no backup until the next start "
                 "folds the log in.\n",
                 closed.error().c_str(), file.c_str(), file.filename().c_str(), file.filename().c_str());
    return false;
  }
  return true;
}

void Application::poll_until(std::function<bool()> done, std::chrono::milliseconds limit, std::function<void()> then) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [this, done = std::move(done), then = std::move(then), deadline,
           weak = std::weak_ptr<std::function<void()>>(poll)] {
    if (done() || std::chrono::steady_clock::now() >= deadline) {
      then();
      return;
    }
    if (auto again = weak.lock()) loop_->post_after(std::chrono::milliseconds(5), [again] { (*again)(); });
  };
  (*poll)();
}

void Application::quit_when_answered(std::chrono::milliseconds limit) {
  poll_until([this] { return bridge_->pending_invocations() == 0; }, limit, [this] { loop_->quit(0); });
}

void Application::end_after_pages_left(std::chrono::milliseconds page_wait, std::chrono::milliseconds answer_wait) {
  poll_until([this] { return bridge_->connected_pages() == 0 && bridge_->pending_invocations() == 0; }, page_wait,
             [this, answer_wait] {
               begin_shutdown();
               quit_when_answered(answer_wait);
             });
}

}  // namespace qv
