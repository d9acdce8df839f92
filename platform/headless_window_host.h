// Windows of headless mode: a registry of labels with each window's options and full-screen
// flag, and no display behind it. Closing an entry tells its handler as a desktop window's
// destruction would. Event loop thread only.
#pragma once

#include <map>
#include <optional>

#include "platform/window_host.h"

namespace qv {

class HeadlessWindowHost final : public WindowHost {
 public:
  Status create_window(const WindowOptions& options) override;
  bool has_window(std::string_view label) const override;
  Status set_title(std::string_view label, std::string_view title) override;
  void close_window(std::string_view label) override;
  void present_window(std::string_view label) override;
  Status set_fullscreen(std::string_view label, bool fullscreen) override;
  void on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) override;
  void on_last_window_closed(std::function<void()> callback) override;
  // Nothing can be dragged onto a window that is not shown.
  void on_file_drop(std::function<void(const FileDrop&)>) override {}
  bool shows_windows() const override { return false; }

  std::optional<std::string> title(std::string_view label) const;
  // The options the window was created with (its title as last set), or none.
  std::optional<WindowOptions> options(std::string_view label) const;
  std::optional<bool> fullscreen(std::string_view label) const;

 private:
  struct Entry {
    WindowOptions options;
    bool fullscreen = false;
    std::function<void(WindowEvent)> handler;
  };
  std::map<std::string, Entry, std::less<>> windows_;
  std::function<void()> last_closed_;
};

}  // namespace qv
