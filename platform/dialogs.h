// Native file dialogs as the program sees them: a folder picker, a one-file and a several-file
// picker and a save picker, each with a title, ordered filters, an optional start folder and,
// for saving, a proposed name. `show` blocks its caller until the dialog closes, so commands
// call it from the blocking pool, never from the window thread. Any number of threads may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class DialogKind : uint8_t { OpenFile, OpenFiles, PickFolder, SaveFile };

struct DialogFilter {
  std::string name;                     // the label the user sees
  std::vector<std::string> extensions;  // without the dot; "*" stands for every file
};

struct DialogRequest {
  DialogKind kind = DialogKind::OpenFile;
  std::string title;
  std::optional<std::filesystem::path> start_folder;  // none: the dialog's own choice
  std::optional<std::string> proposed_name;           // save picker only
  std::vector<DialogFilter> filters;                  // in the order shown
};

// The chosen paths (exactly one except for OpenFiles), or nothing when the user cancelled.
using DialogAnswer = std::optional<std::vector<std::filesystem::path>>;

class DialogService {
 public:
  // With a log file, every dialog shown appends one JSON line describing it.
  explicit DialogService(std::optional<std::filesystem::path> log_path);
  virtual ~DialogService() = default;
  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;

  DialogAnswer show(const DialogRequest& request);

 protected:
  virtual DialogAnswer present(const DialogRequest& request) = 0;

 private:
  void log(const DialogRequest& request);

  std::mutex log_mutex_;
  const std::optional<std::filesystem::path> log_path_;
};

// The log line of one dialog: {"kind","title","start_folder","proposed_name","filters"}, with
// null for a field that does not apply; a filter's extensions are listed as "patterns".
std::string dialog_log_line(const DialogRequest& request);

// Headless dialogs: the n-th dialog of the process takes the n-th answer of the JSON array in
// the script file, read again at each dialog: {"path":…} picks one path, {"paths":[…]} several,
// {"cancel":true} cancels. No script, no answer left or an unreadable one: cancelled.
class ScriptedDialogService final : public DialogService {
 public:
  ScriptedDialogService(std::optional<std::filesystem::path> script_path,
                        std::optional<std::filesystem::path> log_path);

 protected:
  DialogAnswer present(const DialogRequest& request) override;

 private:
  const std::optional<std::filesystem::path> script_path_;
  std::atomic<uint64_t> shown_{0};
};

// The headless service configured by QUORVANE_DIALOG_SCRIPT and QUORVANE_DIALOG_LOG, read
// through `env_value` (empty values count as unset).
template <class Env>
std::shared_ptr<DialogService> make_scripted_dialog_service(const Env& env_value) {
  auto path_of = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    std::optional<std::string> value = env_value(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(*value);
  };
  return std::make_shared<ScriptedDialogService>(path_of("QUORVANE_DIALOG_SCRIPT"), path_of("QUORVANE_DIALOG_LOG"));
}

}  // namespace qv
