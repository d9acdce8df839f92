// XDG data folder lookup; relative values are ignored, as the XDG rules require.
#include "platform/local_data_folder.h"

namespace qv {

Result<std::filesystem::path> local_app_data_folder(const Environment& env) {
  if (std::optional<std::string> xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg) / "quorvane";
  }
  if (std::optional<std::string> home = env("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".local" / "share" / "quorvane";
  }
  return make_error("no per-user data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
}

}  // namespace qv
