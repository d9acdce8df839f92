// The dialog log shared by every dialog service, and the scripted answers of headless mode.
#include "platform/dialogs.h"

#include <fstream>
#include <sstream>

#include "common/json.h"

namespace qv {
namespace {

// Passes each dialog through one path: `show` writes a JSON line about the request, then hands the
// request to the subclass's `present`. The scripted subclass takes its answer from a JSON array,
// with a counter shared by all calling threads as the index. Whatever it cannot use there becomes
// the same empty answer as a cancelled dialog, so callers cannot tell the two apart.
const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::OpenFile:
      return "open-file";
    case DialogKind::OpenFiles:
      return "open-files";
    case DialogKind::PickFolder:
      return "pick-folder";
    case DialogKind::SaveFile:
      return "save-file";
  }
  return "open-file";
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

DialogService::DialogService(std::optional<std::filesystem::path> log_path) : log_path_(std::move(log_path)) {}

DialogAnswer DialogService::show(const DialogRequest& request) {
  // Logged first, so a dialog that is cancelled or still open already has its line; the log mutex
  // is free again before `present`, which may block.
  log(request);
  return present(request);
}

void DialogService::log(const DialogRequest& request) {
  if (!log_path_) return;
  const std::string line = dialog_log_line(request) + "\n";
  std::lock_guard lock(log_mutex_);
  // Declared after the lock, so the stream is flushed and closed before the mutex is released and
  // lines from two threads cannot mix.
  std::ofstream out(*log_path_, std::ios::binary | std::ios::app);
  out << line;  // a log that cannot be written is not the dialog's failure
}

std::string dialog_log_line(const DialogRequest& request) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.field("kind", kind_name(request.kind));
  w.field("title", request.title);
  w.key("start_folder");
  if (request.start_folder) {
    w.string(request.start_folder->string());
  } else {
    w.null();
  }
  w.field("proposed_name", request.proposed_name);
  w.key("filters");
  // A folder picker logs null, while a file picker without filters logs an empty array.
  if (request.kind == DialogKind::PickFolder) {
    w.null();
  } else {
    w.begin_array();
    for (const DialogFilter& filter : request.filters) {
      w.begin_object();
      w.field("name", filter.name);
      w.key("patterns");
      w.begin_array();
      for (const std::string& extension : filter.extensions) w.string(extension);
      w.end_array();
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return out;
}

ScriptedDialogService::ScriptedDialogService(std::optional<std::filesystem::path> script_path,
                                             std::optional<std::filesystem::path> log_path)
    : DialogService(std::move(log_path)), script_path_(std::move(script_path)) {}

DialogAnswer ScriptedDialogService::present(const DialogRequest& request) {
  // relaxed: the counter only numbers the dialogs; nothing else is published through it.
  const uint64_t index = shown_.fetch_add(1, std::memory_order_relaxed);
  if (!script_path_) return std::nullopt;
  const std::optional<std::string> text = read_whole(*script_path_);
  if (!text) return std::nullopt;
  Result<json::Value> script = json::parse(*text);
  if (!script || !script->is_array() || index >= script->items().size()) return std::nullopt;
  const json::Value& answer = script->items()[index];
  if (!answer.is_object()) return std::nullopt;
  if (const json::Value* cancel = answer.find("cancel"); cancel && cancel->is_bool() && cancel->as_bool()) {
    return std::nullopt;
  }

  std::vector<std::filesystem::path> paths;
  // A string `path` wins over `paths`; in the array, items that are not strings are skipped, so
  // ["/a", 3, "/b"] gives two paths.
  if (const json::Value* one = answer.find("path"); one && one->is_string()) {
    paths.emplace_back(one->as_string());
  } else if (const json::Value* several = answer.find("paths"); several && several->is_array()) {
    for (const json::Value& item : several->items()) {
      if (item.is_string()) paths.emplace_back(item.as_string());
    }
  }
  if (paths.empty()) return std::nullopt;
  // Only the picker of several files answers more than one path.
  if (request.kind != DialogKind::OpenFiles) paths.resize(1);
  return paths;
}

}  // namespace qv
