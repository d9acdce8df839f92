// Registry of headless windows (event loop thread).
#include "platform/headless_window_host.h"

namespace qv {

Status HeadlessWindowHost::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) return make_error("a window labelled " + options.label + " already exists");
  windows_.emplace(options.label, options);
  return {};
}

bool HeadlessWindowHost::has_window(std::string_view label) const { return windows_.contains(label); }

Status HeadlessWindowHost::set_title(std::string_view label, std::string_view title) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window labelled " + std::string(label));
  it->second.title = title;
  return {};
}

void HeadlessWindowHost::close_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  windows_.erase(it);
  if (windows_.empty() && last_closed_) last_closed_();
}

void HeadlessWindowHost::on_last_window_closed(std::function<void()> callback) { last_closed_ = std::move(callback); }

std::optional<std::string> HeadlessWindowHost::title(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.title;
}

}  // namespace qv
