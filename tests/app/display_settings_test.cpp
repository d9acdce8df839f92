// The page's display settings file: what it keeps and forgets, the names and texts it refuses,
// and the files it does not read (anything another hand could have made of it). Test thread only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/display_settings.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A second text for a name replaces the first, and an empty optional removes the name, even one
// that was never kept. The six calls therefore leave two entries: the columns, and lastLayout with
// "autoplay" in place of "4-deck".
TEST(DisplaySettings, KeepsAndForgetsTextsUnderTheirNamesInAFileOfTheUsersAlone) {
  test::TempDir dir;
  DisplaySettingsFile file(dir.path() / kDisplaySettingsFileName);
  EXPECT_TRUE(file.read().empty());
  ASSERT_TRUE(file.keep("quorvane.ui.lastLayout", "4-deck"));
  ASSERT_TRUE(file.keep("quorvane.library.columns", R"(["title","bpm"])"));
  ASSERT_TRUE(file.keep("quorvane.ui.lastLayout", "autoplay"));
  ASSERT_TRUE(file.keep("quorvane.ui.musicBaseFolder", "/home/dj/Müsic"));
  ASSERT_TRUE(file.keep("quorvane.ui.musicBaseFolder", std::nullopt));
  ASSERT_TRUE(file.keep("quorvane.never.kept", std::nullopt));
  const DisplaySettings expected{{"quorvane.library.columns", R"(["title","bpm"])"}, {"quorvane.ui.lastLayout", "autoplay"}};
  EXPECT_EQ(file.read(), expected);
  // A second object on the same path has kept nothing itself, so what it returns must come from
  // the disk.
  EXPECT_EQ(DisplaySettingsFile(file.path()).read(), expected);
  struct stat info {};
  ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
  // The mask takes in the setuid, setgid and sticky bits as well as the nine permission bits, so a
  // stray special bit fails too.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(DisplaySettings, RefusesNamesAndTextsOutsideTheRules) {
  test::TempDir dir;
  DisplaySettingsFile file(dir.path() / kDisplaySettingsFileName);
  // The last name is one character too long: "quorvane." has 9, and 56 more make 65. The same name
  // with 55, kept below, makes 64 and is accepted.
  for (const std::string& key : {std::string("ui.lastLayout"), std::string("quorvane."), std::string("quorvane.a b"),
                                 std::string("quorvane.ui/../x"), std::string("Quorvane.ui"), "quorvane." + std::string(56, 'x')}) {
    const Status kept = file.keep(key, "x");
    ASSERT_FALSE(kept) << key;
    EXPECT_NE(kept.error().find("a display setting's name is"), std::string::npos) << kept.error();
  }
  EXPECT_TRUE(file.keep("quorvane." + std::string(55, 'x'), "x"));
  EXPECT_FALSE(file.keep("quorvane.ui.musicBaseFolder", std::string(kMaxDisplaySettingValueBytes + 1, 'a')));
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and cannot continue it.
  EXPECT_FALSE(file.keep("quorvane.ui.musicBaseFolder", std::string("\xC3\x28")));
  // Counting starts at 1 because the 64-character name kept above already takes one place. The
  // loop fills the rest, so the next new name is one too many.
  for (size_t i = 1; i < kMaxDisplaySettings; ++i) ASSERT_TRUE(file.keep("quorvane.k" + std::to_string(i), "v"));
  EXPECT_FALSE(file.keep("quorvane.one.more", "v"));
  EXPECT_EQ(file.read().size(), kMaxDisplaySettings);
}

// A file the program did not write as it writes it is no one's settings: the page gets none, and
// the next setting kept replaces it.
TEST(DisplaySettings, AFileThatFailsAnyCheckHoldsNoSettings) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // The inner lambda captures by value because it runs long after this call's arguments are gone.
  const auto text = [](std::string content, mode_t mode = 0600) {
    return [content, mode](const fs::path& p) {
      test::write_text_file(p, content);
      ::chmod(p.c_str(), mode);
    };
  };
  // The file writable by others and the link both lead to well-formed settings, so their content
  // gives no reason to refuse them.
  const Case cases[] = {
      {"not JSON", text("{\"quorvane.ui.lastLayout\":")},
      {"an array", text(R"(["quorvane.ui.lastLayout"])")},
      {"a number for a text", text(R"({"quorvane.ui.listFontSizePx":18})")},
      {"a name outside the rules", text(R"({"quorvane.ui.lastLayout":"4-deck","other":"x"})")},
      {"a name twice", text(R"({"quorvane.ui.lastLayout":"4-deck","quorvane.ui.lastLayout":"video"})")},
      {"not UTF-8", text("{\"quorvane.ui.musicBaseFolder\":\"\xC3\x28\"}")},
      {"over its cap", text(R"({"quorvane.ui.lastLayout":")" + std::string(kMaxDisplaySettingsFileBytes, 'a') + "\"}")},
      {"writable by others", text(R"({"quorvane.ui.lastLayout":"4-deck"})", 0666)},
      {"a link in its place",
       [](const fs::path& p) {
         test::write_text_file(p.parent_path() / "elsewhere.json", R"({"quorvane.ui.lastLayout":"4-deck"})");
         fs::create_symlink(p.parent_path() / "elsewhere.json", p);
       }},
      {"a folder in its place", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so no file or link of an earlier case is met.
    test::TempDir dir;
    DisplaySettingsFile file(dir.path() / kDisplaySettingsFileName);
    c.make(file.path());
    EXPECT_TRUE(file.read().empty()) << c.what;
    if (fs::is_directory(file.path())) continue;
    ASSERT_TRUE(file.keep("quorvane.ui.listFontSizePx", "18")) << c.what;
    // The whole map is compared: a "4-deck" from the refused file must not come back beside the
    // new entry.
    EXPECT_EQ(file.read(), (DisplaySettings{{"quorvane.ui.listFontSizePx", "18"}})) << c.what;
  }
}

}  // namespace
}  // namespace qv
