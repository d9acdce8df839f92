// Tests of the data folder rule with made-up environments. Test thread only.
#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

Environment fake_environment(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataFolder, FollowsLocalAppDataThenTheDesktopFolderThenTheTemporaryFolder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* folder;
  };
  const std::vector<Case> cases = {
      {"LOCALAPPDATA wins", {{"LOCALAPPDATA", "/tmp/x"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/tmp/x/Quorvane"},
      {"empty LOCALAPPDATA is the relative folder", {{"LOCALAPPDATA", ""}, {"HOME", "/home/u"}}, "Quorvane"},
      {"LOCALAPPDATA that is not UTF-8 counts as unset", {{"LOCALAPPDATA", "/tmp/\xff"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/quorvane"},
      {"XDG data folder, nothing appended but our name", {{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}},
       "/xdg/quorvane"},
      {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/quorvane"},
      {"no desktop folder: temporary folder", {{"TMPDIR", "/var/tmp"}}, "/var/tmp/Quorvane"},
      {"no desktop folder, no TMPDIR", {{"HOME", ""}}, "/tmp/Quorvane"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_data_folder(fake_environment(c.env)), std::filesystem::path(c.folder)) << c.what;
  }
}

}  // namespace
}  // namespace qv
