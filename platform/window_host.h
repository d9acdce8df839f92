// The program's windows as the shell sees them, by label. A desktop shows each as a native
// window with a web view (platform/gtk); headless mode keeps them as registry entries only.
// Every call is made on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_drop.h"

namespace qv {

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url;  // the page, with the bridge token in its fragment
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string document_start_script;  // run before the page's own scripts; empty for none
};

// What a window's handler hears: the user or the window manager asked it to close (the request
// is never held back by the handler), and the window went away (by any path).
enum class WindowEvent : uint8_t { CloseRequested, Destroyed };

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Status set_title(std::string_view label, std::string_view title) = 0;
  // Destroys the window at once: no close request, nothing the page could refuse.
  virtual void close_window(std::string_view label) = 0;
  // Raises the window and gives it the input focus; nothing when there is no such window.
  virtual void present_window(std::string_view label) = 0;
  virtual Status set_fullscreen(std::string_view label, bool fullscreen) = 0;
  // Attaches `handler` to the window's events until it is destroyed; nothing when there is no
  // such window.
  virtual void on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) = 0;
  // Called once the last open window has closed (by the user or by close_window).
  virtual void on_last_window_closed(std::function<void()> callback) = 0;
  // Files dragged from the desktop over any window: entering, moving, leaving and the drop.
  virtual void on_file_drop(std::function<void(const FileDrop&)> handler) = 0;
  // Whether the windows it creates appear on a display (the headless registry's do not).
  virtual bool shows_windows() const = 0;
};

}  // namespace qv
