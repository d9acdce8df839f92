// GTK + WebKitGTK windows. Closing a window (by the user or by close_window) destroys it; once
// none is left the host reports it, and the application ends its event loop.
#include "platform/gtk/gtk_window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/desktop_shell.h"
#include "platform/gtk/gtk_event_loop.h"

namespace qv {

struct GtkWindowHost::Window {
  GtkWindowHost* host;
  std::string label;
  GtkWidget* widget;
};

GtkWindowHost::GtkWindowHost() : context_(webkit_web_context_get_default()) {}

GtkWindowHost::~GtkWindowHost() {
  last_closed_ = nullptr;
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->widget);
}

Status GtkWindowHost::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) return make_error("a window labelled " + options.label + " already exists");

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(widget), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(widget), options.width, options.height);
  // The minimum goes to the window manager as a size hint, and GTK holds its own resizes to it.
  GdkGeometry geometry{};
  geometry.min_width = options.min_width;
  geometry.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(widget), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  if (!options.document_start_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(
        options.document_start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            scripts, nullptr));
  g_object_unref(scripts);
  gtk_container_add(GTK_CONTAINER(widget), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());

  auto* window = new Window{this, options.label, widget};
  windows_.emplace(options.label, window);
  g_signal_connect(widget, "destroy", G_CALLBACK(&GtkWindowHost::on_destroy), window);
  gtk_widget_show_all(widget);
  return {};
}

void GtkWindowHost::on_destroy(GtkWidget*, void* data) {
  auto* window = static_cast<Window*>(data);
  GtkWindowHost* host = window->host;
  host->windows_.erase(window->label);
  delete window;
  if (host->windows_.empty() && host->last_closed_) host->last_closed_();
}

bool GtkWindowHost::has_window(std::string_view label) const { return windows_.contains(label); }

Status GtkWindowHost::set_title(std::string_view label, std::string_view title) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window labelled " + std::string(label));
  gtk_window_set_title(GTK_WINDOW(it->second->widget), std::string(title).c_str());
  return {};
}

void GtkWindowHost::close_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) gtk_widget_destroy(it->second->widget);
}

void GtkWindowHost::on_last_window_closed(std::function<void()> callback) { last_closed_ = std::move(callback); }

Result<DesktopShell> open_desktop_shell(int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return make_error("cannot open the display");
  DesktopShell shell;
  shell.loop = std::make_unique<GtkEventLoop>();
  shell.windows = std::make_unique<GtkWindowHost>();
  return shell;
}

}  // namespace qv
