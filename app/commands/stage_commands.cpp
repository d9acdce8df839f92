// The stage window's commands. Each async command does all of its window work in one task on
// the event loop, so no other window request can come between finding the window and acting on
// it. Runtime threads and the event loop thread.
#include "app/commands/stage_commands.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>

#include "app/command_row.h"

namespace qv::cmd {
namespace {

constexpr std::string_view kStageQuery = "?window=stage";
constexpr const char* kStageTitle = "Quorvane Stage Output (TV / Projector)";
constexpr const char* kStageMarkerScript = "window.__QUORVANE_STAGE_WINDOW__ = true;";
constexpr int kStageWidth = 1280;
constexpr int kStageHeight = 720;
constexpr int kStageMinWidth = 640;
constexpr int kStageMinHeight = 360;

// Runs `work` on the event loop and resumes the calling task with its answer on the task's own
// executor. A throw inside `work` becomes an error answer: it must not unwind the event loop.
boost::asio::awaitable<CommandAnswer> on_event_loop(const AppHandle& app, std::function<CommandAnswer()> work) {
  auto initiate = [&loop = app.event_loop()](auto handler, std::function<CommandAnswer()> job) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    loop.post([held, job = std::move(job)] {
      CommandAnswer answer;
      try {
        answer = job();
      } catch (...) {
        answer = CommandAnswer::error(command_detail::exception_text(std::current_exception()));
      }
      auto executor = boost::asio::get_associated_executor(*held);
      boost::asio::post(executor, [held, answer = std::move(answer)]() mutable { std::move(*held)(std::move(answer)); });
    });
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(CommandAnswer)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
}

void emit_stage_closed(const AppHandle& app) { app.emit(kStageClosedEvent, "null"); }

// The handler attached to a new stage window: every page hears of a close request and of the
// window's destruction. One close therefore tells the pages more than once, which they accept.
std::function<void(WindowEvent)> stage_window_event_handler(AppHandle app) {
  return [app = std::move(app)](WindowEvent event) {
    switch (event) {
      case WindowEvent::CloseRequested:
      case WindowEvent::Destroyed:
        emit_stage_closed(app);
        break;
    }
  };
}

// Event loop thread.
CommandAnswer toggle_on_loop(const AppHandle& app) {
  WindowHost& windows = app.windows();
  if (windows.has_window(kStageWindowLabel)) {
    windows.close_window(kStageWindowLabel);
    emit_stage_closed(app);
    return CommandAnswer::json("false");
  }
  const WindowOptions options{std::string(kStageWindowLabel),
                              kStageTitle,
                              app.page_url(kStageQuery),
                              kStageWidth,
                              kStageHeight,
                              kStageMinWidth,
                              kStageMinHeight,
                              kStageMarkerScript};
  Status created = windows.create_window(options);
  if (!created) return CommandAnswer::error(created.error());
  windows.on_window_event(kStageWindowLabel, stage_window_event_handler(app));
  windows.present_window(kStageWindowLabel);
  return CommandAnswer::json("true");
}

}  // namespace

boost::asio::awaitable<CommandAnswer> toggle_stage_window(CommandContext ctx) {
  std::function<CommandAnswer()> work = [app = ctx.app] { return toggle_on_loop(app); };
  co_return co_await on_event_loop(ctx.app, std::move(work));
}

boost::asio::awaitable<CommandAnswer> close_stage_window(CommandContext ctx) {
  std::function<CommandAnswer()> work = [app = ctx.app] {
    if (app.windows().has_window(kStageWindowLabel)) {
      app.windows().close_window(kStageWindowLabel);
      emit_stage_closed(app);
    }
    return CommandAnswer::null();
  };
  co_return co_await on_event_loop(ctx.app, std::move(work));
}

boost::asio::awaitable<CommandAnswer> set_stage_fullscreen(CommandContext ctx, bool fullscreen) {
  std::function<CommandAnswer()> work = [app = ctx.app, fullscreen] {
    if (!app.windows().has_window(kStageWindowLabel)) return CommandAnswer::null();
    Status changed = app.windows().set_fullscreen(kStageWindowLabel, fullscreen);
    return changed ? CommandAnswer::null() : CommandAnswer::error(changed.error());
  };
  co_return co_await on_event_loop(ctx.app, std::move(work));
}

CommandAnswer is_stage_window_open(const CommandContext& ctx) {
  return CommandAnswer::json(ctx.app.windows().has_window(kStageWindowLabel) ? "true" : "false");
}

}  // namespace qv::cmd
