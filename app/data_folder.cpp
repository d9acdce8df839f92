// The data folder rule (set-up, event loop thread).
#include "app/data_folder.h"

#include "common/json.h"
#include "platform/local_data_folder.h"

namespace qv {

std::filesystem::path choose_data_folder(const Environment& env) {
  if (std::optional<std::string> local = env("LOCALAPPDATA"); local && json::is_valid_utf8(*local)) {
    return std::filesystem::path(*local) / "Quorvane";
  }
  if (Result<std::filesystem::path> desktop = local_app_data_folder(env)) return *desktop;
  std::optional<std::string> tmp = env("TMPDIR");
  const std::filesystem::path temp = tmp && !tmp->empty() ? std::filesystem::path(*tmp) : "/tmp";
  return temp / "Quorvane";
}

}  // namespace qv
