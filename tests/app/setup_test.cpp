// Tests of set-up and of the application configuration. Test thread only.
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/app_config.h"
#include "platform/asio_event_loop.h"
#include "platform/headless_window_host.h"
#include "temp_dir.h"

namespace qv {
namespace {

// Runs set-up against a headless window registry and a temporary data folder, then checks the
// state, window title, events and disk it leaves behind. Set-up hands its start-up thread body to
// a callback, and the tests keep that body without calling it, so nothing from the later steps can
// appear in the results. A separate test reads the built configuration and needs no fixture.
class SetupTest : public ::testing::Test {
 protected:
  AppHandle make_app() {
    // The emit callback captures the fixture, so no handle made here may emit after the test ends.
    // It records event names only and drops the payloads.
    return AppHandle(AppServices{&loop_, &windows_, &runtime_, [this](std::string_view e, std::string) {
                                   events_.emplace_back(e);
                                 }});
  }
  Environment env() const {
    // The path is copied into the lambda, so the lookup does not refer back to the fixture.
    return [dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      return std::nullopt;
    };
  }

  test::TempDir dir_;
  AsioEventLoop loop_;
  HeadlessWindowHost windows_;
  AsyncRuntime runtime_{1, 1};
  std::vector<std::string> events_;
};

TEST_F(SetupTest, RegistersTheStateTitlesTheMainWindowAndCreatesNothing) {
  // The window must exist before set-up runs, under a different title, or the title check below
  // would prove nothing.
  ASSERT_TRUE(windows_.create_window(WindowOptions{"main", "untitled", "http://x", 1200, 740, 960, 600, {}}).ok());
  AppHandle app = make_app();
  // The start-up thread's body is held back: what follows is set-up's own work.
  std::function<void()> held;
  setup_app(app, env(), [&](std::function<void()> body) { held = std::move(body); });
  ASSERT_TRUE(held);
  ASSERT_NE(app.state(), nullptr);
  EXPECT_EQ(app.state()->init_progress(), starting_init_progress());
  EXPECT_FALSE(app.state()->audio_rezore.filled());
  EXPECT_FALSE(app.state()->track_library.filled());
  EXPECT_FALSE(app.state()->stems_manager.filled());
  EXPECT_FALSE(app.state()->controller_manager.filled());
  EXPECT_EQ(windows_.title("main"), std::string(kMainWindowTitle));
  EXPECT_TRUE(events_.empty());  // the 5 % record is stored, not sent
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Quorvane"));
}

TEST_F(SetupTest, GoesOnWithoutAMainWindow) {
  AppHandle app = make_app();
  // Held back: the start-up thread would outlive the fixture it reports to.
  std::function<void()> held;
  setup_app(app, env(), [&](std::function<void()> body) { held = std::move(body); });
  EXPECT_TRUE(held);
  EXPECT_NE(app.state(), nullptr);
  EXPECT_FALSE(windows_.has_window("main"));
}

TEST(AppConfig, DeclaresTheMainWindowAndTheEmbeddedPage) {
  const AppConfig config = build_app_context();
  EXPECT_EQ(config.product_name, "Quorvane");
  EXPECT_EQ(config.version, "1.0.6");
  const WindowConfig* main = config.window("main");
  // Stops here on null, as the lines below dereference the pointer.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation");
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(std::make_pair(main->width, main->height), std::make_pair(1200, 740));
  EXPECT_EQ(std::make_pair(main->min_width, main->min_height), std::make_pair(960, 600));
  // Assets are looked up with a leading slash, while the window's page is named without one.
  EXPECT_NE(find_asset(config.assets, "/index.html"), nullptr);
}

}  // namespace
}  // namespace qv
