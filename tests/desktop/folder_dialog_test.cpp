// The folder picker as a desktop user meets it: the program built in this process on GTK's
// event loop and its native dialogs, on a private Xvfb display, driven over the real bridge.
// The chooser window is found and closed from outside through Xlib, as a window manager would,
// and typed into through XTest, as a user would; what the chooser shows is read through GTK.
// The GTK thread builds, runs and ends the program; the test thread drives and inspects.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/app_config.h"
#include "app/application.h"
#include "bridge_client.h"
#include "page_address.h"
#include "desktop_program.h"
#include "platform/gtk/desktop_shell.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/headless_window_host.h"
#include "temp_dir.h"
#include "xvfb_session.h"  // last: Xlib's macros
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Select Music Base Folder";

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
    const std::optional<test::PageAddress> address = test::read_page_address(app->bridge().page_url());
    if (!address) return;
    page_ = test::BridgeClient::connect(address->port, address->bridge_target(), address->authority, address->origin());
  }
  ~GtkProgram() {
    page_.reset();
    if (app_) app_->event_loop().post([this] { app_->quit_when_answered(1000ms); });
    if (thread_.joinable()) thread_.join();
  }

  bool started() const { return page_ != nullptr; }
  test::BridgeClient& page() { return *page_; }

  // The chooser titled `title` as GTK sees it, read on its thread.
  struct Chooser {
    bool active = false;   // the window has the keyboard
    bool listed = false;   // the start folder's entries are shown
    std::string typed;     // the text of the field that has the keyboard
  };
  Chooser chooser(const std::string& title) {
    return test::read_on(app_->event_loop(), [title] { return read_chooser(title); });
  }

 private:
  static Chooser read_chooser(const std::string& title) {
    Chooser seen;
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
      GtkWindow* window = GTK_WINDOW(at->data);
      const char* shown_title = gtk_window_get_title(window);
      if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || !shown_title || title != shown_title) continue;
      seen.active = gtk_window_is_active(window);
      seen.listed = lists_entries(GTK_WIDGET(window));
      if (GtkWidget* focus = gtk_window_get_focus(window); focus && GTK_IS_ENTRY(focus)) {
        seen.typed = gtk_entry_get_text(GTK_ENTRY(focus));
      }
    }
    g_list_free(windows);
    return seen;
  }

  // Whether a shown file list under `widget` holds a row.
  static bool lists_entries(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget)) {
      GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
      if (model && gtk_tree_model_iter_n_children(model, nullptr) > 0) return true;
    }
    bool found = false;
    if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(
          GTK_CONTAINER(widget), [](GtkWidget* child, gpointer out) { *static_cast<bool*>(out) |= lists_entries(child); },
          &found);
    }
    return found;
  }

  std::unique_ptr<Application> app_;
  std::thread thread_;
  std::unique_ptr<test::BridgeClient> page_;
};

// Presses and releases each key of `text` on the focused window, with Shift where the US
// keyboard of a bare display needs it.
void type_text(Display* display, const std::string& text) {
  for (char c : text) {
    KeySym keysym = XStringToKeysym(std::string(1, c).c_str());  // letters and digits
    if (c == '/') keysym = XK_slash;
    if (c == ' ') keysym = XK_space;
    if (c == '-') keysym = XK_minus;
    if (c == '_') keysym = XK_underscore;
    if (c == '.') keysym = XK_period;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
    const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

class FolderDialogOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << "no Xvfb display";
    // GTK opens the display named here; no portal, no accessibility bus and no settings daemon on
    // a bare display, and whatever the chooser keeps (bookmarks, recent files) stays in the test's folder.
    ::setenv("DISPLAY", session_.name().c_str(), 1);
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      fs::create_directories(dir_.path() / "xdg" / name);
      ::setenv(name, (dir_.path() / "xdg" / name).c_str(), 1);
    }
    program_ = std::make_unique<GtkProgram>(dir_.path());
    ASSERT_TRUE(program_->started());
  }
  void TearDown() override { program_.reset(); }

  // Asks for the folder picker and answers its window once it shows (0 when none does).
  Window open_chooser() {
    program_->page().send_text(R"({"id":1,"cmd":"pick_folder_dialog","args":{"defaultPath":")" +
                               dir_.path().string() + R"(","title":null}})");
    Window chooser = 0;
    const bool shown = test::wait_until(test::kScreenWait, [&] {
      chooser = session_.find_window(kTitle);
      return chooser != 0 && session_.viewable(chooser);
    });
    return shown ? chooser : 0;
  }

  std::string answer_to_first_call() {
    for (int frames = 0; frames < 1000; ++frames) {
      auto message = program_->page().read(std::chrono::seconds(30));
      if (!message) break;
      if (message->data.starts_with(R"({"id":1,)")) return message->data;
    }
    return "<no answer>";
  }

  test::TempDir dir_;
  test::XvfbSession session_{dir_.path()};
  std::unique_ptr<GtkProgram> program_;
};

TEST_F(FolderDialogOnTheDesktop, PickFolderShowsGtksChooserWithItsTitleAndClosingItIsACancel) {

  const Window chooser = open_chooser();
  ASSERT_NE(chooser, 0u) << "no chooser window appeared";
  EXPECT_TRUE(test::wait_until(test::kScreenWait, [&] { return program_->chooser(kTitle).listed; }))
      << "the chooser listed nothing";
  EXPECT_TRUE(session_.screenshot(chooser, "folder-chooser.png"));

  session_.ask_to_close(chooser);
  EXPECT_EQ(answer_to_first_call(), R"({"id":1,"ok":null})");
  EXPECT_TRUE(test::wait_until(test::kScreenWait, [&] { return session_.find_window(kTitle) == 0; }));

  std::ifstream log(dir_.path() / "dialogs.log");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, R"({"kind":"pick-folder","title":"Select Music Base Folder","start_folder":")" +
                      dir_.path().string() + R"(","proposed_name":null,"filters":null})");
}

// A folder typed into the chooser, as a user with a keyboard would, and confirmed with Enter.
TEST_F(FolderDialogOnTheDesktop, AFolderTypedIntoTheChooserIsTheAnswer) {
  const fs::path chosen = dir_.path() / "Crates 2024";
  fs::create_directories(chosen);
  const Window chooser = open_chooser();
  ASSERT_NE(chooser, 0u) << "no chooser window appeared";
  // Keys go in once the chooser has listed its folder and has the keyboard: what is typed before
  // either may not reach its location field.
  ASSERT_TRUE(test::wait_until(test::kScreenWait, [&] { return program_->chooser(kTitle).listed; }));
  Display* display = session_.display();
  XSetInputFocus(display, chooser, RevertToParent, CurrentTime);
  XSync(display, False);
  ASSERT_TRUE(test::wait_until(test::kScreenWait, [&] { return program_->chooser(kTitle).active; }));
  // A leading slash opens GTK's location field; the rest of the path goes into it, and Enter
  // once all of it is there.
  type_text(display, chosen.string());
  std::string typed;
  ASSERT_TRUE(test::wait_until(test::kScreenWait, [&] {
    typed = program_->chooser(kTitle).typed;
    return typed.starts_with(chosen.string());
  })) << "the location field holds \"" << typed << "\"";
  const KeyCode enter = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, enter, True, CurrentTime);
  XTestFakeKeyEvent(display, enter, False, CurrentTime);
  XSync(display, False);
  EXPECT_EQ(answer_to_first_call(), R"({"id":1,"ok":")" + chosen.string() + R"("})");
}

}  // namespace
}  // namespace qv
