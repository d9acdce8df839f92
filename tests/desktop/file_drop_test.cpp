// Files dragged onto the main window on a private Xvfb display reach the pages as file-drop
// events. The program runs in this process with the desktop shell; a small GTK window of the
// test's own offers the files, and the pointer is moved by XTest as a user's hand would. The
// main thread runs the shell; the checks run on a thread of their own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "page_address.h"
#include "desktop_program.h"
#include "temp_dir.h"
#include "test_assets.h"

// Last: Xlib's macros (None, Bool, Status…) would break the headers above.
#include "xvfb_session.h"
#include <X11/extensions/XTest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPlainPage = "<!doctype html><html><body style=\"margin:0;background:#111\"></body></html>";

// The drag source: offers one local file (with a space, as a file manager would escape it) and
// one web address, which has no path.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
  const gchar* uris[] = {"file:///music/one%20two.mp3", "https://example.invalid/three.mp3", nullptr};
  gtk_selection_data_set_uris(selection, const_cast<gchar**>(uris));
}

// The drag under way, from its start; GTK thread only.
GdkDragContext* drag_under_way = nullptr;

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  if (drag_under_way) g_object_unref(drag_under_way);
  drag_under_way = GDK_DRAG_CONTEXT(g_object_ref(context));
}

// Whether the window under the pointer has said it takes the drag: a button let go before that
// cancels it instead of dropping.
bool drop_accepted() { return drag_under_way && gdk_drag_context_get_selected_action(drag_under_way) != 0; }

void open_drag_source() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), 1400, 20);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  gtk_widget_show_all(window);
}

void move_pointer(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(40ms);
}

TEST(FileDropOnTheDesktop, FilesDraggedOntoTheMainWindowReachThePagesWithTheirPaths) {
  test::TempDir dir;
  test::XvfbSession x(dir.path());
  ASSERT_TRUE(x.ok()) << "no Xvfb display";
  setenv("DISPLAY", x.name().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
  test::TestAssets assets;
  assets.add("/index.html", "text/html; charset=utf-8", kPlainPage);
  const auto table = assets.table();
  test::DesktopProgram program(dir.path(), table);
  ASSERT_EQ(program.failure(), "");
  program.app().event_loop().post(open_drag_source);

  std::vector<std::string> drops;
  bool entered = false, moved = false, left = false;
  program.run_checks([&] {
    Application& app = program.app();
    const std::optional<test::PageAddress> address = test::read_page_address(app.bridge().page_url());
    ASSERT_TRUE(address) << app.bridge().page_url();
    auto page = test::BridgeClient::connect(address->port, address->bridge_target(), address->authority, address->origin());
    ASSERT_TRUE(page);
    Window main = 0, source = 0;
    ASSERT_TRUE(test::wait_until(test::kScreenWait, [&] {
      main = x.find_window(test::kMainWindowTitle);
      source = x.find_window("drag source");
      return main && source && x.viewable(main) && x.viewable(source);
    }));
    int main_x = 0, main_y = 0, source_x = 0, source_y = 0;
    Window child = 0;
    XTranslateCoordinates(x.display(), main, DefaultRootWindow(x.display()), 0, 0, &main_x, &main_y, &child);
    XTranslateCoordinates(x.display(), source, DefaultRootWindow(x.display()), 0, 0, &source_x, &source_y, &child);
    // The page is loaded once its background is painted where the files will land.
    ASSERT_TRUE(test::wait_until(test::kScreenWait, [&] { return x.shows(main, 300, 200, 0x11, 0x11, 0x11); }))
        << "the page was not painted";

    // Press on the source, pull past the drag threshold and travel to the main window; let go
    // once the main window has taken the drag.
    Display* d = x.display();
    move_pointer(d, source_x + 80, source_y + 80);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    for (int step = 1; step <= 40; ++step) {
      move_pointer(d, source_x + 80 + ((main_x + 300) - (source_x + 80)) * step / 40,
                   source_y + 80 + ((main_y + 200) - (source_y + 80)) * step / 40);
    }
    move_pointer(d, main_x + 300, main_y + 200);
    const bool accepted =
        test::wait_until(test::kScreenWait, [&] { return test::read_on(app.event_loop(), drop_accepted); });
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(accepted) << "the main window did not take the drag";

    // A read that times out ends the connection: each waits for what is left of the screen's wait.
    const auto deadline = std::chrono::steady_clock::now() + test::kScreenWait;
    while (drops.empty() && std::chrono::steady_clock::now() < deadline) {
      const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto message = page->read(left_ms);
      if (!message) break;
      const std::string& text = message->data;
      if (text.rfind(R"({"event":"quorvane://file-drop","payload":{"type":"enter")", 0) == 0) entered = true;
      if (text.rfind(R"({"event":"quorvane://file-drop","payload":{"type":"over")", 0) == 0) moved = true;
      if (text.rfind(R"({"event":"quorvane://file-drop","payload":{"type":"leave")", 0) == 0) left = true;
      if (text.rfind(R"({"event":"quorvane://file-drop","payload":{"type":"drop")", 0) == 0) drops.push_back(text);
    }
  });

  EXPECT_TRUE(entered);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(left) << "the page's highlight is cleared before the drop";
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], R"({"event":"quorvane://file-drop","payload":{"type":"drop","paths":["/music/one two.mp3"],)"
                      R"("position":{"x":300,"y":200}}})");
}

}  // namespace
}  // namespace qv
