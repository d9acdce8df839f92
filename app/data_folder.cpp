// The data folder rule (set-up) and its creation (main thread or start-up thread).
#include "app/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/instance_lock.h"
#include "audio/recording/recording_repair.h"
#include "common/json.h"
#include "common/own_files.h"
#include "control/midi_mappings.h"
#include "library/track_library.h"
#include "platform/local_data_folder.h"

namespace qv {
namespace {

std::string not_utf8(const std::string& what, const std::filesystem::path& path) {
  return what + " " + json::to_valid_utf8(path.string()) +
         " is not valid UTF-8 and is not used as the data folder: track paths are stored as text";
}

}  // namespace

// Tries LOCALAPPDATA, then the platform's local folder, then a temporary one. In the first two a
// path that is not UTF-8 adds a line to `refused`, if given, and the search goes on, so the caller
// gets a path in the end.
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
  // An unset, empty or non-UTF-8 TMPDIR gives /tmp, with no line in `refused`.
  std::optional<std::string> tmp = env("TMPDIR");
  const bool usable_tmp = tmp && !tmp->empty() && json::is_valid_utf8(*tmp);
  const std::filesystem::path temp = usable_tmp ? std::filesystem::path(*tmp) : "/tmp";
  // The effective user id keeps users apart in a shared folder: user 1000 gets /tmp/Quorvane-1000.
  return temp / ("Quorvane-" + std::to_string(::geteuid()));
}

Status create_data_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  // For /a/b this tries /, /a and /a/b in turn; parts that exist pass through EEXIST and keep
  // their mode.
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return make_error(std::strerror(errno));
  }
  // EEXIST also comes back for a plain file, so the final path must still prove to be a directory.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return make_error(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(std::strerror(ENOTDIR));
  return {};
}

// Works from the outside in and returns the first failure; files and a recordings folder that do
// not exist yet pass.
Status check_data_folder(const std::filesystem::path& folder) {
  if (Status above = check_folders_above(folder); !above) return above;
  if (Status own = check_own_folder(folder); !own) return own;
  const std::string library = library_database_file_name;
  for (const std::string name : {library, library + "-wal", library + "-shm", std::string(kInstanceLockFileName),
                                 std::string(kMidiMappingsFileName)}) {
    const std::filesystem::path path = folder / name;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) continue;  // made later, by this program, for this user
    // Opened only for the check. Under POSIX, closing it drops this process's record locks on the
    // file, so run this before the database is opened.
    Result<int> opened = open_own_file(path, O_RDONLY);
    if (!opened) return std::move(opened).take_error();
    ::close(*opened);
  }
  const std::filesystem::path recordings = folder / kRecordingsFolderName;
  struct stat entry {};
  if (::lstat(recordings.c_str(), &entry) == 0) return check_own_folder(recordings);
  return {};
}

}  // namespace qv
