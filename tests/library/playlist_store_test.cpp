// The playlist file store on a real temporary data folder: the stem rule, the exact file text,
// the listing's choice and order of files, and ids that must not reach outside the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/playlist_store.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

SavedPlaylistPayload payload(std::string name, std::string saved_at = "2024-06-01T21:00:00.000Z") {
  SavedPlaylistPayload p;
  p.version = 1;
  p.name = std::move(name);
  p.saved_at = std::move(saved_at);
  return p;
}

// A playlist file as a person might have written it, with `count` minimal entries.
std::string playlist_text(const std::string& name, const std::string& saved_at, int count = 0) {
  std::string entries;
  for (int i = 0; i < count; ++i) {
    entries += std::string(i ? "," : "") + R"({"original_path":"/m/)" + std::to_string(i) +
               R"(.mp3","file_name":"f","title":"t","artist":"a"})";
  }
  return R"({"version":1,"name":")" + name + R"(","base_folder":"/m","saved_at":")" + saved_at +
         R"(","entries":[)" + entries + "]}";
}

TEST(PlaylistFileStem, KeepsAsciiLettersDigitsSpaceUnderscoreAndDashOnly) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"\xC3\x84!", "__"},                // one code point each, whatever its byte length
      {"", "playlist"},
      {" \t\xE3\x80\x80\xC2\xA0", "playlist"},  // Unicode white space only
      {"  Friday set-1_b  ", "Friday set-1_b"},
      {"a.b", "a_b"},
      {"../x", "___x"},
      {"a/b", "a_b"},
      {"a?b", "a_b"},
      {"\xE6\x97\xA5\xF0\x9F\x8E\xB5", "__"},
      {"a\xFF" "b", "a_b"},  // an invalid byte counts as one character
      {"\\\\server\\x", "__server_x"},
  };
  for (const Case& c : cases) {
    const std::string stem = playlist_file_stem(c.name);
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(playlist_file_stem(stem), stem) << "not idempotent for " << c.name;
  }
  EXPECT_EQ(playlist_file_name("??"), "__.qvpl");
}

class PlaylistStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  const fs::path store_ = dir_.path() / "data" / "playlists";
};

TEST_F(PlaylistStoreTest, SaveWritesThePrettyTextExactlyAndCreatesTheFolder) {
  SavedPlaylistPayload p = payload("\xC3\x84!");
  Result<PlaylistSummary> saved = save_internal_playlist(store_, p);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->id, "__");
  EXPECT_EQ(saved->track_count, 0u);
  EXPECT_EQ(read_all(store_ / "__.qvpl"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"name\": \"\xC3\x84!\",\n"
            "  \"base_folder\": \"\",\n"
            "  \"saved_at\": \"2024-06-01T21:00:00.000Z\",\n"
            "  \"entries\": []\n"
            "}");

  // Whole numbers keep a fraction; the stored name is not trimmed; nothing else is left behind.
  SavedPlaylistPayload one = payload("  ");
  SavedPlaylistEntry entry;
  entry.original_path = "/m/a.mp3";
  entry.file_name = "a.mp3";
  entry.title = "A";
  entry.artist = "X";
  entry.bpm = 128;
  entry.duration_sec = 301.25;
  one.entries = {entry};
  ASSERT_TRUE(save_internal_playlist(store_, one).ok());
  const std::string text = read_all(store_ / "playlist.qvpl");
  EXPECT_NE(text.find("  \"name\": \"  \",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      \"relative_path\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      \"duration_sec\": 301.25,\n      \"bpm\": 128.0,\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("    }\n  ]\n}")) << text;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(store_)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"__.qvpl", "playlist.qvpl"}));
}

TEST_F(PlaylistStoreTest, LoadAndDeletePassTheIdThroughTheStemRule) {
  fs::create_directories(store_);
  write_all(store_ / "a_b.qvpl", playlist_text("Dotted", "t"));
  Result<SavedPlaylistPayload> loaded = load_internal_playlist(store_, "a.b");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->name, "Dotted");

  // A file just outside the store, named as a raw id would reach it.
  write_all(store_.parent_path() / "x.qvpl", playlist_text("Outside", "t"));
  Result<SavedPlaylistPayload> outside = load_internal_playlist(store_, "../x");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "No such file or directory");
  EXPECT_TRUE(delete_internal_playlist(store_, "../x").ok());
  EXPECT_TRUE(fs::exists(store_.parent_path() / "x.qvpl"));
  ASSERT_TRUE(save_internal_playlist(store_, payload("../x")).ok());
  EXPECT_TRUE(fs::exists(store_ / "___x.qvpl"));
  EXPECT_EQ(read_all(store_.parent_path() / "x.qvpl"), playlist_text("Outside", "t"));

  // A playlist under .json is listed under its stem, but that id addresses the .qvpl file.
  write_all(store_ / "set.json", playlist_text("Json", "t"));
  EXPECT_EQ(load_internal_playlist(store_, "set").error(), "No such file or directory");
  EXPECT_TRUE(delete_internal_playlist(store_, "set").ok());
  EXPECT_TRUE(fs::exists(store_ / "set.json"));

  EXPECT_TRUE(delete_internal_playlist(store_, "a.b").ok());
  EXPECT_FALSE(fs::exists(store_ / "a_b.qvpl"));
  // A folder under a playlist's name is not removed.
  fs::create_directories(store_ / "folder.qvpl");
  EXPECT_FALSE(delete_internal_playlist(store_, "folder").ok());
  EXPECT_TRUE(fs::is_directory(store_ / "folder.qvpl"));
}

TEST_F(PlaylistStoreTest, WithoutAStoreFolderTheListIsEmptyAndADeleteDoesNothing) {
  Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store_);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(delete_internal_playlist(store_, "anything").ok());
  EXPECT_FALSE(fs::exists(store_));
  EXPECT_EQ(load_internal_playlist(store_, "anything").error(), "No such file or directory");

  // A file where the folder should be cannot be listed.
  fs::create_directories(store_.parent_path());
  write_all(store_, "");
  EXPECT_FALSE(list_saved_playlists(store_).ok());
}

TEST_F(PlaylistStoreTest, ReadingFollowsThePlaylistRules) {
  fs::create_directories(store_);
  struct Case {
    const char* id;
    std::string text;
    const char* error;  // nullptr: loads
  };
  const Case cases[] = {
      {"seven", R"({"version":7,"name":"n","base_folder":"","saved_at":"","entries":[]})", nullptr},
      {"extra", R"({"version":1,"name":"n","base_folder":"","saved_at":"","entries":[],"colour":"red"})", nullptr},
      {"textversion", R"({"version":"1","name":"n","base_folder":"","saved_at":"","entries":[]})",
       "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {"noentries", "{\n  \"version\": 1,\n  \"name\": \"n\",\n  \"base_folder\": \"\",\n  \"saved_at\": \"\"\n}",
       "missing field `entries` at line 6 column 1"},
      {"notitle",
       R"({"version":1,"name":"n","base_folder":"","saved_at":"","entries":[{"original_path":"o","file_name":"f","artist":"a"}]})",
       "missing field `title` at line 1 column 116"},
      {"bom", "\xEF\xBB\xBF" + playlist_text("n", "t"), "expected value at line 1 column 1"},
      {"trailing", playlist_text("n", "t") + " x", "trailing characters at line 1 column 73"},
      {"latin1", "{\"name\":\"\xE9\"}", "File is not valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    write_all(store_ / (std::string(c.id) + ".qvpl"), c.text);
    Result<SavedPlaylistPayload> loaded = load_internal_playlist(store_, c.id);
    if (!c.error) {
      EXPECT_TRUE(loaded.ok()) << c.id << ": " << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.id;
      EXPECT_EQ(loaded.error(), c.error) << c.id;
    }
  }
  // Only the two that read are listed.
  Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store_);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> ids;
  for (const PlaylistSummary& s : *listed) ids.push_back(s.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"extra", "seven"}));
}

TEST_F(PlaylistStoreTest, ListingSortsBySavedAtTextNewestFirstKeepingTheFolderOrderForTies) {
  fs::create_directories(store_ / "sub.qvpl");
  write_all(store_ / "old.qvpl", playlist_text("Old", "2024-01-01T00:00:00.000Z", 2));
  write_all(store_ / "new.qvpl", playlist_text("New", "2024-06-01T00:00:00.000Z", 3));
  write_all(store_ / "tie1.qvpl", playlist_text("Tie 1", "2024-03-01T00:00:00.000Z"));
  write_all(store_ / "tie2.qvpl", playlist_text("Tie 2", "2024-03-01T00:00:00.000Z"));
  write_all(store_ / "tie3", playlist_text("Tie 3", "2024-03-01T00:00:00.000Z"));
  write_all(store_ / "by.hand.json", playlist_text("Hand", "2024-12-01"));    // compared as text
  write_all(store_ / ".hidden", playlist_text("Hidden", "2023"));             // its only dot leads
  write_all(store_ / "broken.qvpl", playlist_text("Broken", "2099").substr(0, 40));
  write_all(store_ / "notes.txt", "not a playlist");
  write_all(store_ / "\xFF.qvpl", playlist_text("Bytes", "2000"));           // stem not UTF-8

  // Equal texts keep the order in which the file system lists them.
  std::vector<std::string> ties;
  for (const auto& e : fs::directory_iterator(store_)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("tie")) ties.push_back(e.path().stem().string());
  }

  Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store_);
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> ids;
  for (const PlaylistSummary& s : *listed) ids.push_back(s.id);
  std::vector<std::string> expected{"by.hand", "new"};
  expected.insert(expected.end(), ties.begin(), ties.end());
  expected.insert(expected.end(), {"old", ".hidden", "Bytes"});
  EXPECT_EQ(ids, expected);

  std::string out;
  serialize_saved_playlist_summary((*listed)[1], out);
  EXPECT_EQ(out, R"({"id":"new","name":"New","base_folder":"/m","saved_at":"2024-06-01T00:00:00.000Z","track_count":3})");
}

TEST_F(PlaylistStoreTest, NamesSharingAStemShareOneFileAndTheLaterSaveWins) {
  ASSERT_TRUE(save_internal_playlist(store_, payload("a/b", "2024-01-01")).ok());
  ASSERT_TRUE(save_internal_playlist(store_, payload("a?b", "2023-01-01")).ok());
  Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "a_b");
  EXPECT_EQ((*listed)[0].name, "a?b");
}

}  // namespace
}  // namespace qv
