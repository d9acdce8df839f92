// Files dragged from the desktop over a window, as the page's client hears them: the event
// "quorvane://file-drop" with {type, paths, position}, the position in the window's physical
// pixels. The desktop window host reports them (GTK thread); headless windows have none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::string_view kFileDropEvent = "quorvane://file-drop";

enum class FileDropKind : uint8_t { Enter, Over, Leave, Drop };

struct FileDrop {
  FileDropKind kind = FileDropKind::Over;
  std::vector<std::string> paths;  // local file system paths; only a drop carries them
  int64_t x = 0;
  int64_t y = 0;
};

// {"type":"drop","paths":["/a.mp3"],"position":{"x":10,"y":20}}
std::string file_drop_json(const FileDrop& drop);

}  // namespace qv
