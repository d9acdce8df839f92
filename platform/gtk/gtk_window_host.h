// Desktop windows: a GTK top-level window per label holding a WebKit view of the bridge's page.
// All views share one WebKit context (one cookie and local-storage store). GTK thread only.
#pragma once

#include <map>
#include <string>

#include "platform/window_host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;

namespace qv {

class GtkWindowHost final : public WindowHost {
 public:
  GtkWindowHost();
  ~GtkWindowHost() override;

  Status create_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) const override;
  Status set_title(std::string_view label, std::string_view title) override;
  void close_window(std::string_view label) override;
  void present_window(std::string_view label) override;
  Status set_fullscreen(std::string_view label, bool fullscreen) override;
  void on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) override;
  void on_last_window_closed(std::function<void()> callback) override;
  void on_file_drop(std::function<void(const FileDrop&)> handler) override;
  bool shows_windows() const override { return true; }

 private:
  struct Window;
  static void on_destroy(GtkWidget* widget, void* data);
  // GTK's "delete-event" (the window manager's close button); `event` is the GdkEvent.
  static int on_delete(GtkWidget* widget, void* event, void* data);
  // GTK's drag destination signals on the view; see the .cpp.
  static int on_drag_motion(GtkWidget* view, void* context, int x, int y, unsigned time, void* data);
  static void on_drag_leave(GtkWidget* view, void* context, unsigned time, void* data);
  static int on_drag_drop(GtkWidget* view, void* context, int x, int y, unsigned time, void* data);
  static void on_drag_data_received(GtkWidget* view, void* context, int x, int y, void* selection, unsigned info,
                                    unsigned time, void* data);
  void report_drop(const FileDrop& drop);

  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Window*, std::less<>> windows_;
  std::function<void()> last_closed_;
  std::function<void(const FileDrop&)> file_drop_;
};

}  // namespace qv
