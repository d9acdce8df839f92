// The data folder rule (set-up) and its creation (main thread or start-up thread).
#include "app/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/json.h"
#include "platform/local_data_folder.h"

namespace qv {
namespace {

std::string not_utf8(const std::string& what, const std::filesystem::path& path) {
  return what + " " + json::to_valid_utf8(path.string()) +
         " is not valid UTF-8 and is not used as the data folder: track paths are stored as text";
}

}  // namespace

std::filesystem::path choose_data_folder(const Environment& env, std::vector<std::string>* refused) {
  const auto refuse = [refused](std::string line) {
    if (refused) refused->push_back(std::move(line));
  };
  if (std::optional<std::string> local = env("LOCALAPPDATA")) {
    if (json::is_valid_utf8(*local)) return std::filesystem::path(*local) / "Quorvane";
    refuse(not_utf8("LOCALAPPDATA", *local));
  }
  if (Result<std::filesystem::path> desktop = local_app_data_folder(env)) {
    if (json::is_valid_utf8(desktop->string())) return *desktop;
    refuse(not_utf8("The folder", *desktop));
  }
  std::optional<std::string> tmp = env("TMPDIR");
  const bool usable_tmp = tmp && !tmp->empty() && json::is_valid_utf8(*tmp);
  const std::filesystem::path temp = usable_tmp ? std::filesystem::path(*tmp) : "/tmp";
  return temp / "Quorvane";
}

Status create_data_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return make_error(std::strerror(errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return make_error(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(std::strerror(ENOTDIR));
  return {};
}

}  // namespace qv
