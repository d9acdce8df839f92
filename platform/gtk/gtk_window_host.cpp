// GTK + WebKitGTK windows. A window the user closes first asks its page (WebKit's try-close runs
// the page's beforeunload, which saves the session and may ask to confirm) and is destroyed only
// when the page agrees; close_window destroys at once. Once none is left the host reports it,
// and the application ends its event loop after the pending commands are answered. Files dragged
// in from the desktop are taken from WebKit and reported to the pages as file-drop events; drags
// inside the page stay WebKit's. GTK thread.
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
  GtkWidget* view;
  std::function<void(WindowEvent)> handler;
  bool file_drag_over = false;  // a desktop file drag is over the view (an "enter" went out)
  int drop_x = 0, drop_y = 0;   // where the drop happened, in physical pixels, while its data comes
  bool drop_pending = false;
};

namespace {

// A page that has not let go this long after a close request (hung, or busy) is closed anyway
// at the next request, so a stuck page can never keep the window open.
constexpr gint64 kUnansweredCloseUs = 3'000'000;

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// A page that holds its unload (a deck playing, booth lock on) asks the user here; the answer
// goes back to WebKit, which then closes the view or keeps the page.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* ask = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                          GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "Leave Quorvane?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask),
                                           "A deck is playing or Booth Lock is on. Closing the window ends the set.");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "Stay", GTK_RESPONSE_CANCEL, "Leave", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  const bool leave = response == GTK_RESPONSE_ACCEPT;
  // Staying answers the close request: the next one asks the page again.
  if (!leave && GTK_IS_WINDOW(toplevel)) g_object_set_data(G_OBJECT(toplevel), "qv-close-asked-us", nullptr);
  webkit_script_dialog_confirm_set_confirmed(dialog, leave);
  return TRUE;
}

// The view keeps to its own program's pages. Their origin is the plain loopback address, which
// any local user could serve while the program is stopped; it is safe here because this view
// dies with its program, is opened only on the address its program gives it, and never goes
// anywhere else, so nothing another page left on that origin can run in it.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto* own = static_cast<const gchar*>(g_object_get_data(G_OBJECT(view), "qv-own-origin"));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && own && g_str_has_prefix(uri, own)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// "scheme://authority/" of a page address, or the whole text when it has no path.
std::string origin_prefix(const std::string& url) {
  const size_t authority = url.find("://");
  if (authority == std::string::npos) return url;
  const size_t path = url.find('/', authority + 3);
  return path == std::string::npos ? url + "/" : url.substr(0, path + 1);
}

// A drag of files from outside the pages: it offers a URI list and does not start in a web view.
// A drag that starts inside a page (a track row, a link) stays WebKit's.
bool desktop_file_drag(GdkDragContext* context) {
  GtkWidget* source = gtk_drag_get_source_widget(context);
  if (source != nullptr && WEBKIT_IS_WEB_VIEW(source)) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

}  // namespace

GtkWindowHost::GtkWindowHost() : context_(webkit_web_context_get_default()) {}

GtkWindowHost::~GtkWindowHost() {
  // The program is going away: nobody is left to tell.
  last_closed_ = nullptr;
  for (auto& [label, window] : windows_) window->handler = nullptr;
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
  g_object_set_data_full(G_OBJECT(view), "qv-own-origin", g_strdup(origin_prefix(options.url).c_str()), g_free);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());

  auto* window = new Window{this, options.label, widget, view, nullptr};
  windows_.emplace(options.label, window);
  g_signal_connect(widget, "destroy", G_CALLBACK(&GtkWindowHost::on_destroy), window);
  g_signal_connect(widget, "delete-event", G_CALLBACK(&GtkWindowHost::on_delete), window);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), widget);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&GtkWindowHost::on_drag_motion), window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&GtkWindowHost::on_drag_leave), window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&GtkWindowHost::on_drag_drop), window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&GtkWindowHost::on_drag_data_received), window);
  gtk_widget_show_all(widget);
  return {};
}

// The window manager's close button: the window's handler hears of it first, then the page
// decides. Returning TRUE keeps the window until the view's "close" signal says the page let go.
int GtkWindowHost::on_delete(GtkWidget* widget, void*, void* data) {
  auto* window = static_cast<Window*>(data);
  if (window->handler) window->handler(WindowEvent::CloseRequested);
  auto* asked = static_cast<gint64*>(g_object_get_data(G_OBJECT(widget), "qv-close-asked-us"));
  const gint64 now = g_get_monotonic_time();
  if (asked && now - *asked > kUnansweredCloseUs) return FALSE;  // default handler destroys it
  if (!asked) g_object_set_data_full(G_OBJECT(widget), "qv-close-asked-us", new gint64(now),
                                     [](gpointer p) { delete static_cast<gint64*>(p); });
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(window->view));
  return TRUE;
}

void GtkWindowHost::on_destroy(GtkWidget*, void* data) {
  auto* window = static_cast<Window*>(data);
  GtkWindowHost* host = window->host;
  // The label is free again before the handler runs, so it sees the window as gone.
  std::function<void(WindowEvent)> handler = std::move(window->handler);
  host->windows_.erase(window->label);
  delete window;
  if (handler) handler(WindowEvent::Destroyed);
  if (host->windows_.empty() && host->last_closed_) host->last_closed_();
}

void GtkWindowHost::report_drop(const FileDrop& drop) {
  if (file_drop_) file_drop_(drop);
}

// Our handlers run before WebKit's: returning TRUE from motion and drop, or stopping the
// emission of leave and data, keeps a desktop file drag away from the page's own drag handling.
int GtkWindowHost::on_drag_motion(GtkWidget* view, void* context, int x, int y, unsigned time, void* data) {
  auto* ctx = static_cast<GdkDragContext*>(context);
  if (!desktop_file_drag(ctx)) return FALSE;
  auto* window = static_cast<Window*>(data);
  const int scale = gtk_widget_get_scale_factor(view);
  if (!window->file_drag_over) {
    window->file_drag_over = true;
    window->host->report_drop(FileDrop{FileDropKind::Enter, {}, int64_t{x} * scale, int64_t{y} * scale});
  }
  window->host->report_drop(FileDrop{FileDropKind::Over, {}, int64_t{x} * scale, int64_t{y} * scale});
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK also sends a leave just before a drop, so the page clears its highlight and then gets the drop.
void GtkWindowHost::on_drag_leave(GtkWidget* view, void*, unsigned, void* data) {
  auto* window = static_cast<Window*>(data);
  if (!window->file_drag_over) return;
  window->file_drag_over = false;
  window->host->report_drop(FileDrop{FileDropKind::Leave, {}, 0, 0});
  g_signal_stop_emission_by_name(view, "drag-leave");
}

int GtkWindowHost::on_drag_drop(GtkWidget* view, void* context, int x, int y, unsigned time, void* data) {
  auto* ctx = static_cast<GdkDragContext*>(context);
  if (!desktop_file_drag(ctx)) return FALSE;
  auto* window = static_cast<Window*>(data);
  const int scale = gtk_widget_get_scale_factor(view);
  window->drop_x = x * scale;
  window->drop_y = y * scale;
  window->drop_pending = true;
  gtk_drag_get_data(view, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void GtkWindowHost::on_drag_data_received(GtkWidget* view, void* context, int, int, void* selection, unsigned,
                                          unsigned time, void* data) {
  auto* window = static_cast<Window*>(data);
  if (!window->drop_pending) return;
  window->drop_pending = false;
  FileDrop drop{FileDropKind::Drop, {}, window->drop_x, window->drop_y};
  // Only local files have a path; other URIs (a web address dragged from a browser) are left out.
  if (gchar** uris = gtk_selection_data_get_uris(static_cast<GtkSelectionData*>(selection))) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        drop.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(static_cast<GdkDragContext*>(context), TRUE, FALSE, time);
  g_signal_stop_emission_by_name(view, "drag-data-received");
  window->host->report_drop(drop);
}

void GtkWindowHost::on_file_drop(std::function<void(const FileDrop&)> handler) { file_drop_ = std::move(handler); }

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

void GtkWindowHost::present_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) gtk_window_present(GTK_WINDOW(it->second->widget));
}

// GTK hands the request to the window manager and reports nothing back, so only a missing
// window is an error here.
Status GtkWindowHost::set_fullscreen(std::string_view label, bool fullscreen) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window labelled " + std::string(label));
  if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(it->second->widget));
  else gtk_window_unfullscreen(GTK_WINDOW(it->second->widget));
  return {};
}

void GtkWindowHost::on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) {
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second->handler = std::move(handler);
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
