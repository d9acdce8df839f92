// The stage window on a private Xvfb display. The program runs in this process with the desktop
// shell and serves a probe page of the test's own: the page paints itself green when it sees the
// stage marker and red when not, and reports what it sees over the bridge. The test drives the
// program as a page would and looks at the windows as a window manager would. The main thread
// runs the shell; the checks run on a thread of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "bridge_client.h"
#include "page_address.h"
#include "desktop_program.h"
#include "temp_dir.h"
#include "test_assets.h"

// Last: Xlib's macros (None, Bool, Status…) would break the headers above.
#include "xvfb_session.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WindowSize;
using test::wait_until;

constexpr const char* kStageTitle = "Quorvane Stage Output (TV / Projector)";
constexpr std::string_view kStageClosed = R"({"event":"quorvane://stage-closed","payload":null})";
constexpr std::string_view kStageReport = R"({"event":"quorvane://stage-state","payload":{"stage":true,"query":"?window=stage"}})";

// Reads the marker before any script of its own could set it, and relays what it saw as a
// page's own stage event, the one kind of event a page may send to every page.
constexpr const char* kProbePage = R"(<!doctype html>
<html><head><style>html, body { margin: 0; height: 100%; }</style></head><body><script>
const stage = window.__QUORVANE_STAGE_WINDOW__ === true;
document.body.style.background = stage ? "#22c55e" : "#ef4444";
const token = new URLSearchParams(location.hash.slice(1)).get("t");
const socket = new WebSocket("ws://" + location.host + "/bridge?t=" + token);
socket.onopen = () => socket.send(JSON.stringify({event: "quorvane://stage-state", payload: {stage, query: location.search}}));
</script></body></html>)";

struct Reply {
  std::string answer;    // the "ok" or "err" part of the reply
  int stage_closed = 0;  // stage-closed events read up to the reply
};

// The test's own page on the bridge: invokes commands and counts what every page is told.
class Page {
 public:
  explicit Page(Application& app) {
    const std::optional<test::PageAddress> address = test::read_page_address(app.bridge().page_url());
    if (!address) return;
    client_ = test::BridgeClient::connect(address->port, address->bridge_target(), address->authority, address->origin());
  }
  bool connected() const { return client_ != nullptr; }

  Reply invoke(const std::string& cmd, const std::string& args = "{}") {
    const std::string id = std::to_string(++last_id_);
    const std::string prefix = R"({"id":)" + id + ",";
    client_->send_text(prefix + R"("cmd":")" + cmd + R"(","args":)" + args + "}");
    Reply reply;
    while (auto message = next()) {
      if (message->data == kStageClosed) ++reply.stage_closed;
      if (message->data.rfind(prefix, 0) == 0) {
        reply.answer = message->data.substr(prefix.size(), message->data.size() - prefix.size() - 1);
        return reply;
      }
    }
    reply.answer = "<no answer>";
    return reply;
  }

  // Asks until the window is gone; the stage-closed events read meanwhile, or none on a timeout.
  std::optional<int> stage_closed_until_closed(std::chrono::seconds limit) {
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const Reply reply = invoke("is_stage_window_open");
      seen += reply.stage_closed;
      if (reply.answer == R"("ok":false)") return seen;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  bool saw_stage_report(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stage_reported_ && std::chrono::steady_clock::now() < deadline) next();
    return stage_reported_;
  }

 private:
  std::optional<test::BridgeClient::Message> next() {
    auto message = client_->read(10s);
    if (message && message->data == kStageReport) stage_reported_ = true;
    return message;
  }

  std::unique_ptr<test::BridgeClient> client_;
  int last_id_ = 0;
  bool stage_reported_ = false;
};

bool centre_is(const test::XvfbSession& x, Window window, int r, int g, int b) {
  const WindowSize size = x.size_of(window);
  return x.shows(window, size.width / 2, size.height / 2, r, g, b);
}

class StageWindowOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << "no Xvfb display";
    // The shell and WebKit read these when they start; WebKit keeps its stores under XDG.
    setenv("DISPLAY", x_.name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
    assets_.add("/index.html", "text/html; charset=utf-8", kProbePage);
    table_ = assets_.table();
    program_ = std::make_unique<test::DesktopProgram>(dir_.path(), table_);
    ASSERT_EQ(program_->failure(), "");
  }

  // Checks thread: the test's page, connected before anything else happens.
  void connect_page() {
    page_ = std::make_unique<Page>(program_->app());
    ASSERT_TRUE(page_->connected());
    ASSERT_EQ(page_->invoke("is_stage_window_open").answer, R"("ok":false)");
  }

  // Opens the stage window by its command and waits for it on the screen.
  Window open_stage() {
    EXPECT_EQ(page_->invoke("toggle_stage_window").answer, R"("ok":true)");
    Window window = 0;
    EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return (window = x_.find_window(kStageTitle)) != 0 && x_.viewable(window); }))
        << "no window titled " << kStageTitle;
    return window;
  }

  void checks();

  test::TempDir dir_;
  test::XvfbSession x_{dir_.path()};
  test::TestAssets assets_;
  std::vector<EmbeddedAsset> table_;
  std::unique_ptr<test::DesktopProgram> program_;
  std::unique_ptr<Page> page_;
};

// One test: GTK starts once per process.
TEST_F(StageWindowOnTheDesktop, OpensAtItsSizeWithTheMarkerAndClosesLikeAnyTopLevelWindow) {
  program_->run_checks([this] { checks(); });
}

void StageWindowOnTheDesktop::checks() {
  connect_page();
  if (HasFatalFailure()) return;
  // The main window shows the same probe page without the marker.
  const Window main = x_.find_window(test::kMainWindowTitle);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return centre_is(x_, main, 0xEF, 0x44, 0x44); })) << "main page not red";

  Window stage = open_stage();
  ASSERT_NE(stage, 0u);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.size_of(stage) == WindowSize{1280, 720}; }));
  EXPECT_EQ(x_.min_size(stage, test::kScreenWait), (WindowSize{640, 360}));

  // The marker reached the stage page before the page's own script ran.
  EXPECT_TRUE(page_->saw_stage_report(test::kScreenWait)) << "the stage page did not report the marker and the stage query";
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return centre_is(x_, stage, 0x22, 0xC5, 0x5E); })) << "stage page not green";
  EXPECT_TRUE(x_.screenshot(stage, "desktop-stage-window.png"));

  // Shrinking from outside, as a user dragging the border would: the window holds its minimum.
  XResizeWindow(x_.display(), stage, 400, 300);
  XSync(x_.display(), False);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.size_of(stage) == WindowSize{640, 360}; }));

  EXPECT_EQ(page_->invoke("set_stage_fullscreen", R"({"fullscreen":true})").answer, R"("ok":null)");

  // The window manager's close: once for the request, once for the destruction.
  x_.ask_to_close(stage);
  EXPECT_EQ(page_->stage_closed_until_closed(test::kScreenWait), 2);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.find_window(kStageTitle) == 0; }));

  // A new stage window starts windowed at its own size, whatever the last one was.
  stage = open_stage();
  ASSERT_NE(stage, 0u);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.size_of(stage) == WindowSize{1280, 720}; }));

  // The process ends with its last window, not with the main one.
  x_.ask_to_close(main);
  ASSERT_TRUE(wait_until(test::kScreenWait, [&] { return x_.find_window(test::kMainWindowTitle) == 0; }));
  EXPECT_EQ(page_->invoke("is_stage_window_open").answer, R"("ok":true)");
  EXPECT_EQ(program_->last_window_closed(), 0);
  x_.ask_to_close(stage);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return program_->last_window_closed() == 1; }));
}

}  // namespace
}  // namespace qv
