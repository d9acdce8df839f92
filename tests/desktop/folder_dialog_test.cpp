// The folder picker as a desktop user meets it: the program built in this process on GTK's
// event loop and its native dialogs, on a private Xvfb display, driven over the real bridge.
// The chooser window is found and closed from outside through Xlib, as a window manager would.
// The GTK thread builds, runs and ends the program; the test thread drives and inspects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/app_config.h"
#include "app/application.h"
#include "bridge_client.h"
#include "platform/gtk/desktop_shell.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/headless_window_host.h"
#include "temp_dir.h"
#include "xvfb_session.h"  // last: Xlib's macros

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program on a GTK thread of its own; the windows stay headless, the dialogs are GTK's.
class GtkProgram {
 public:
  explicit GtkProgram(const fs::path& dir) {
    auto built = std::make_shared<std::promise<Application*>>();
    std::future<Application*> ready = built->get_future();
    thread_ = std::thread([this, dir, built] {
      int argc = 1;
      char name[] = "quorvane-test";
      char* args[] = {name, nullptr};
      char** argv = args;
      Result<DesktopShell> shell = open_desktop_shell(argc, argv);
      if (!shell) {
        built->set_value(nullptr);
        return;
      }
      auto dialogs = std::make_shared<GtkDialogService>(*shell->loop, dir / "dialogs.log");
      auto env = [dir](std::string_view key) -> std::optional<std::string> {
        if (key == "LOCALAPPDATA") return dir.string();
        return std::nullopt;
      };
      auto app = Application::build(build_app_context(), 0, env, std::move(shell->loop),
                                    std::make_unique<HeadlessWindowHost>(), dialogs);
      if (!app) {
        built->set_value(nullptr);
        return;
      }
      app_ = std::move(*app);
      built->set_value(app_.get());
      app_->run_event_loop();
      app_.reset();  // GTK objects end on the thread that made them
    });
    Application* app = ready.get();
    if (!app) return;
    const std::string authority = "127.0.0.1:" + std::to_string(app->bridge().port());
    page_ = test::BridgeClient::connect(app->bridge().port(), "/bridge?t=" + app->bridge().token(), authority,
                                        "http://" + authority);
  }
  ~GtkProgram() {
    page_.reset();
    if (app_) app_->event_loop().post([this] { app_->quit_when_answered(1000ms); });
    if (thread_.joinable()) thread_.join();
  }

  bool started() const { return page_ != nullptr; }
  test::BridgeClient& page() { return *page_; }

 private:
  std::unique_ptr<Application> app_;
  std::thread thread_;
  std::unique_ptr<test::BridgeClient> page_;
};

TEST(FolderDialogOnTheDesktop, PickFolderShowsGtksChooserWithItsTitleAndClosingItIsACancel) {
  test::TempDir dir;
  test::XvfbSession session(dir.path());
  ASSERT_TRUE(session.ok()) << "no Xvfb display";
  // GTK opens the display named here; no portal, no accessibility bus and no settings daemon on
  // a bare display, and whatever the chooser keeps (bookmarks, recent files) stays in the test's folder.
  ::setenv("DISPLAY", session.name().c_str(), 1);
  ::setenv("GTK_USE_PORTAL", "0", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    fs::create_directories(dir.path() / "xdg" / name);
    ::setenv(name, (dir.path() / "xdg" / name).c_str(), 1);
  }
  GtkProgram program(dir.path());
  ASSERT_TRUE(program.started());

  program.page().send_text(R"({"id":1,"cmd":"pick_folder_dialog","args":{"defaultPath":")" + dir.path().string() +
                           R"(","title":null}})");
  Window chooser = 0;
  ASSERT_TRUE(test::wait_until(20s, [&] {
    chooser = session.find_window("Select Music Base Folder");
    return chooser != 0 && session.viewable(chooser);
  })) << "no chooser window appeared";
  // A moment for the chooser to list the start folder before the picture is taken.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(session.screenshot(chooser, "folder-chooser.png"));

  session.ask_to_close(chooser);
  std::string answer;
  for (int frames = 0; frames < 1000 && answer.empty(); ++frames) {
    auto message = program.page().read(std::chrono::seconds(20));
    if (!message) break;
    if (message->data.starts_with(R"({"id":1,)")) answer = message->data;
  }
  EXPECT_EQ(answer, R"({"id":1,"ok":null})");
  EXPECT_TRUE(test::wait_until(5s, [&] { return session.find_window("Select Music Base Folder") == 0; }));

  std::ifstream log(dir.path() / "dialogs.log");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, R"({"kind":"pick-folder","title":"Select Music Base Folder","start_folder":")" +
                      dir.path().string() + R"(","proposed_name":null,"filters":null})");
}

}  // namespace
}  // namespace qv
