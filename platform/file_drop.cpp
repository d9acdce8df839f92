// The JSON form of a file drag event. Any thread.
#include "platform/file_drop.h"

#include "common/json.h"

namespace qv {
namespace {

// Writes a drag event as one JSON object, such as
// {"type":"drop","paths":["/a"],"position":{"x":3,"y":4}}.
std::string_view kind_text(FileDropKind kind) {
  switch (kind) {
    case FileDropKind::Enter: return "enter";
    case FileDropKind::Over: return "over";
    case FileDropKind::Leave: return "leave";
    case FileDropKind::Drop: return "drop";
  }
  // Reached only by a value outside the cases above, since each of them returns.
  return "over";
}

}  // namespace

std::string file_drop_json(const FileDrop& drop) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("type");
  w.string(kind_text(drop.kind));
  w.key("paths");
  w.begin_array();
  // Without paths the array is still written, as [], so the key is present for every kind.
  for (const std::string& path : drop.paths) w.string(path);
  w.end_array();
  w.key("position");
  w.begin_object();
  w.key("x");
  w.integer(drop.x);
  w.key("y");
  w.integer(drop.y);
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace qv
