// Windows of headless mode: a registry of labels and titles with no display behind it.
// Event loop thread only.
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
  void on_last_window_closed(std::function<void()> callback) override;

  std::optional<std::string> title(std::string_view label) const;

 private:
  std::map<std::string, WindowOptions, std::less<>> windows_;
  std::function<void()> last_closed_;
};

}  // namespace qv
