// The stage window's commands in headless mode: a page on the real bridge of the in-process
// program, whose window host is the headless registry. Test thread and the program's threads.
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <optional>
#include <string>

#include "app/application.h"
#include "headless_program.h"
#include "platform/headless_window_host.h"
#include "temp_dir.h"

namespace qv {
namespace {

constexpr std::string_view kStageLabel = "stage-projector";
constexpr std::string_view kStageClosed = R"({"event":"quorvane://stage-closed","payload":null})";

struct StageReply {
  std::string answer;
  int stage_closed = 0;  // stage-closed events that arrived before the answer
};

class StageWindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound server: start-up still runs, and the engine's events are no concern here.
    auto env = [dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      if (name == "PULSE_SERVER") return "unix:" + (dir / "no-such-server").string();
      return std::nullopt;
    };
    program_ = std::make_unique<test::HeadlessProgram>(env);
    ASSERT_TRUE(program_->started());
  }

  // Sends one invocation and reads up to its answer (the "ok" or "err" part of the reply).
  StageReply invoke(const std::string& cmd, const std::string& args = "{}") {
    const std::string id = std::to_string(++last_id_);
    const std::string prefix = R"({"id":)" + id + ",";
    program_->page().send_text(R"({"id":)" + id + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
    StageReply reply;
    for (;;) {
      auto message = program_->page().read(std::chrono::seconds(30));
      if (!message) {
        reply.answer = "<no answer>";
        return reply;
      }
      if (message->data == kStageClosed) ++reply.stage_closed;
      if (message->data.rfind(prefix, 0) == 0) {
        reply.answer = message->data.substr(prefix.size(), message->data.size() - prefix.size() - 1);
        return reply;
      }
    }
  }

  // The stage window's registry entry and full-screen flag, read on the event loop.
  std::pair<std::optional<WindowOptions>, std::optional<bool>> stage_entry() {
    std::promise<std::pair<std::optional<WindowOptions>, std::optional<bool>>> read;
    auto* host = dynamic_cast<HeadlessWindowHost*>(&program_->app().windows());
    program_->app().event_loop().post(
        [&] { read.set_value({host->options(kStageLabel), host->fullscreen(kStageLabel)}); });
    return read.get_future().get();
  }

  test::TempDir dir_;
  std::unique_ptr<test::HeadlessProgram> program_;
  int last_id_ = 0;
};

TEST_F(StageWindowCommands, ToggleOpensTheWindowOnTheStagePageThenClosesItAndTellsThePages) {
  EXPECT_EQ(invoke("is_stage_window_open").answer, R"("ok":false)");

  const StageReply opened = invoke("toggle_stage_window");
  EXPECT_EQ(opened.answer, R"("ok":true)");
  EXPECT_EQ(opened.stage_closed, 0);
  EXPECT_EQ(invoke("is_stage_window_open").answer, R"("ok":true)");

  const auto [options, fullscreen] = stage_entry();
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->title, "Quorvane Stage Output (TV / Projector)");
  EXPECT_EQ(options->url, program_->app().bridge().page_url("?window=stage"));
  EXPECT_EQ(options->document_start_script, "window.__QUORVANE_STAGE_WINDOW__ = true;");
  EXPECT_EQ((std::array{options->width, options->height, options->min_width, options->min_height}),
            (std::array{1280, 720, 640, 360}));
  EXPECT_EQ(fullscreen, false);

  EXPECT_EQ(invoke("set_stage_fullscreen", R"({"fullscreen":true})").answer, R"("ok":null)");
  EXPECT_EQ(stage_entry().second, true);

  // Closed by the command: once from the command, once from the window's own handler.
  const StageReply closed = invoke("toggle_stage_window");
  EXPECT_EQ(closed.answer, R"("ok":false)");
  EXPECT_EQ(closed.stage_closed, 2);
  EXPECT_EQ(invoke("is_stage_window_open").answer, R"("ok":false)");

  // Full screen is not carried over to the next window.
  EXPECT_EQ(invoke("toggle_stage_window").answer, R"("ok":true)");
  EXPECT_EQ(stage_entry().second, false);
}

TEST_F(StageWindowCommands, CloseAndFullScreenWithoutAStageWindowAnswerNullAndTellNobody) {
  const StageReply cases[] = {
      invoke("close_stage_window"),
      invoke("set_stage_fullscreen", R"({"fullscreen":true})"),
      invoke("set_stage_fullscreen", R"({"fullscreen":false})"),
      invoke("is_stage_window_open"),
  };
  const char* expected[] = {R"("ok":null)", R"("ok":null)", R"("ok":null)", R"("ok":false)"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].answer, expected[i]) << i;
    EXPECT_EQ(cases[i].stage_closed, 0) << i;
  }
  // An argument that is not a boolean is turned away before the command runs.
  EXPECT_EQ(invoke("set_stage_fullscreen", R"({"fullscreen":"yes"})").answer.rfind(R"("err":"invalid args `fullscreen`)", 0),
            0u);

  // With a window, close answers null too and tells the pages; a second close finds none.
  ASSERT_EQ(invoke("toggle_stage_window").answer, R"("ok":true)");
  const StageReply closed = invoke("close_stage_window");
  EXPECT_EQ(closed.answer, R"("ok":null)");
  EXPECT_EQ(closed.stage_closed, 2);
  const StageReply again = invoke("close_stage_window");
  EXPECT_EQ(again.answer, R"("ok":null)");
  EXPECT_EQ(again.stage_closed, 0);
}

}  // namespace
}  // namespace qv
