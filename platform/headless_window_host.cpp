// Registry of headless windows (event loop thread).
#include "platform/headless_window_host.h"

namespace qv {

// Keeps each window as an entry in a map keyed by label, with nothing drawn. Setting the title or
// the full-screen flag of an unknown label returns an error, while closing it or giving it a
// handler does nothing. Closing removes the entry first, then tells its handler and, if no window
// is left, the last-closed callback. The query methods return copies of the recorded state.
Status HeadlessWindowHost::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) return make_error("a window labelled " + options.label + " already exists");
  windows_.emplace(options.label, Entry{options, false, nullptr});
  return {};
}

bool HeadlessWindowHost::has_window(std::string_view label) const { return windows_.contains(label); }

Status HeadlessWindowHost::set_title(std::string_view label, std::string_view title) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window labelled " + std::string(label));
  it->second.options.title = title;
  return {};
}

void HeadlessWindowHost::close_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The entry is gone before its handler hears of it, as a destroyed desktop window is.
  std::function<void(WindowEvent)> handler = std::move(it->second.handler);
  // Erasing destroys the entry and the handler stored in it, hence the move into a local first.
  windows_.erase(it);
  if (handler) handler(WindowEvent::Destroyed);
  // Checked after the handler has run, so a window it opens in reply keeps the map non-empty and
  // this callback silent.
  if (windows_.empty() && last_closed_) last_closed_();
}

void HeadlessWindowHost::present_window(std::string_view) {}

Status HeadlessWindowHost::set_fullscreen(std::string_view label, bool fullscreen) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window labelled " + std::string(label));
  it->second.fullscreen = fullscreen;
  return {};
}

void HeadlessWindowHost::on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) {
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.handler = std::move(handler);
}

void HeadlessWindowHost::on_last_window_closed(std::function<void()> callback) { last_closed_ = std::move(callback); }

std::optional<std::string> HeadlessWindowHost::title(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.options.title;
}

std::optional<WindowOptions> HeadlessWindowHost::options(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.options;
}

// nullopt means there is no such window; false means the window exists but is not full-screen.
std::optional<bool> HeadlessWindowHost::fullscreen(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.fullscreen;
}

}  // namespace qv
