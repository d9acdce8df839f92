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

TEST_F(PlaylistStoreTest, LoadPassesTheIdThroughTheStemRuleAndDeleteTakesOnlyListedIds) {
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
  ASSERT_TRUE(save_internal_playlist(store_, payload("../x")).ok());
  EXPECT_TRUE(fs::exists(store_ / "___x.qvpl"));
  EXPECT_EQ(read_all(store_.parent_path() / "x.qvpl"), playlist_text("Outside", "t"));

  // A playlist under .json is not the store's: its stem's id addresses a .qvpl file.
  write_all(store_ / "set.json", playlist_text("Json", "t"));
  EXPECT_EQ(load_internal_playlist(store_, "set").error(), "No such file or directory");

  // Ids that the listing does not give delete nothing and are no failure: one that maps to a
  // playlist's file through the stem rule (never saved under it), one outside the store, a
  // folder carrying a playlist's name, a file that is not a playlist, a .json playlist.
  write_all(store_ / "Mix_.qvpl", playlist_text("Mix_", "t"));
  write_all(store_ / "notes.qvpl", "my notes");
  fs::create_directories(store_ / "folder.qvpl");
  for (const char* id : {"Mix?", "a.b", "../x", "folder", "notes", "set", "", "Mix_/"}) {
    EXPECT_TRUE(delete_internal_playlist(store_, id).ok()) << id;
  }
  for (const char* kept : {"Mix_.qvpl", "a_b.qvpl", "notes.qvpl", "set.json"}) {
    EXPECT_TRUE(fs::exists(store_ / kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(store_.parent_path() / "x.qvpl"));
  EXPECT_TRUE(fs::is_directory(store_ / "folder.qvpl"));

  // The listed ids delete their own files.
  for (const char* id : {"Mix_", "a_b"}) EXPECT_TRUE(delete_internal_playlist(store_, id).ok()) << id;
  EXPECT_FALSE(fs::exists(store_ / "Mix_.qvpl"));
  EXPECT_FALSE(fs::exists(store_ / "a_b.qvpl"));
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
  write_all(store_ / "tie3.qvpl", playlist_text("Tie 3", "2024-03-01T00:00:00.000Z"));
  write_all(store_ / "by.hand.qvpl", playlist_text("Hand", "2024-12-01"));    // compared as text
  write_all(store_ / ".hidden.qvpl", playlist_text("Hidden", "2023"));
  write_all(store_ / "broken.qvpl", playlist_text("Broken", "2099").substr(0, 40));
  write_all(store_ / "notes.txt", "not a playlist");
  // No id would reach these files again: a name that is not text, another extension.
  write_all(store_ / "\xFF.qvpl", playlist_text("Bytes", "2000"));
  write_all(store_ / "set.json", playlist_text("Json", "2001"));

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
  expected.insert(expected.end(), {"old", ".hidden"});
  EXPECT_EQ(ids, expected);

  std::string out;
  serialize_saved_playlist_summary((*listed)[1], out);
  EXPECT_EQ(out, R"({"id":"new","name":"New","base_folder":"/m","saved_at":"2024-06-01T00:00:00.000Z","track_count":3})");
}

std::vector<std::string> listed_ids(const fs::path& store) {
  Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store);
  std::vector<std::string> ids;
  if (listed) {
    for (const PlaylistSummary& s : *listed) ids.push_back(s.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(PlaylistStoreTest, NamesSharingAStemKeepAFileEachAndAResaveReplacesOnlyItsOwn) {
  struct Case {
    const char* first;
    const char* second;
    const char* stem;
  };
  const Case cases[] = {
      {"\xD0\xA5\xD0\xB0\xD1\x83\xD1\x81", "\xD0\x94\xD0\xB6\xD0\xB0\xD0\xB7", "____"},  // Cyrillic names
      {"Rock & Roll", "Rock / Roll", "Rock _ Roll"},
      {"Caf\xC3\xA9", "Caf\xC3\xA8", "Caf_"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path store = dir.path() / "playlists";
    Result<PlaylistSummary> first = save_internal_playlist(store, payload(c.first, "2024-01-01"));
    Result<PlaylistSummary> second = save_internal_playlist(store, payload(c.second, "2024-01-02"));
    ASSERT_TRUE(first.ok() && second.ok()) << c.first;
    EXPECT_EQ(first->id, c.stem);
    EXPECT_EQ(second->id, std::string(c.stem) + " 2");
    // Saving either again rewrites its own file; a third name of the stem takes the next one.
    ASSERT_TRUE(save_internal_playlist(store, payload(c.first, "2024-02-01")).ok());
    EXPECT_EQ(save_internal_playlist(store, payload(c.second, "2024-02-02"))->id, second->id);
    Result<PlaylistSummary> third = save_internal_playlist(store, payload(std::string(c.stem), "2024-02-03"));
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->id, std::string(c.stem) + " 3") << c.first;
    EXPECT_EQ(listed_ids(store), (std::vector<std::string>{c.stem, second->id, third->id}));
    EXPECT_EQ(load_internal_playlist(store, first->id)->name, c.first);
    EXPECT_EQ(load_internal_playlist(store, second->id)->saved_at, "2024-02-02");
    // With the first deleted, a save of the second still finds its own file.
    ASSERT_TRUE(delete_internal_playlist(store, first->id).ok());
    EXPECT_EQ(save_internal_playlist(store, payload(c.second, "2024-03-01"))->id, second->id);
    EXPECT_EQ(listed_ids(store), (std::vector<std::string>{second->id, third->id}));
  }
}

TEST_F(PlaylistStoreTest, ListedIdsLoadAndDeleteExactlyTheirOwnFiles) {
  fs::create_directories(store_);
  write_all(store_ / "Mix.v2.qvpl", playlist_text("Dotted", "2024-01-02"));
  write_all(store_ / "Mix_v2.qvpl", playlist_text("Underscored", "2024-01-01"));
  // A file that is not a playlist holds its name: a save of that stem goes beside it.
  write_all(store_ / "Notes.qvpl", "my notes");
  EXPECT_EQ(save_internal_playlist(store_, payload("Notes"))->id, "Notes 2");
  EXPECT_EQ(read_all(store_ / "Notes.qvpl"), "my notes");

  for (const std::string& id : listed_ids(store_)) {
    Result<SavedPlaylistPayload> loaded = load_internal_playlist(store_, id);
    ASSERT_TRUE(loaded.ok()) << id << ": " << loaded.error();
    EXPECT_EQ(loaded->name, id == "Mix.v2" ? "Dotted" : id == "Mix_v2" ? "Underscored" : "Notes") << id;
  }
  ASSERT_TRUE(delete_internal_playlist(store_, "Mix.v2").ok());
  EXPECT_FALSE(fs::exists(store_ / "Mix.v2.qvpl"));
  EXPECT_EQ(listed_ids(store_), (std::vector<std::string>{"Mix_v2", "Notes 2"}));
}

TEST_F(PlaylistStoreTest, ANameTooLongForAFileNameIsRefused) {
  const std::string longest(kMaxPlaylistStemBytes, 'a');
  Result<PlaylistSummary> saved = save_internal_playlist(store_, payload(longest));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Other names of the same stem get numbered files, which still fit with the writer's
  // temporary names.
  ASSERT_TRUE(save_internal_playlist(store_, payload(" " + longest)).ok());
  ASSERT_TRUE(save_internal_playlist(store_, payload(longest + " ")).ok());
  EXPECT_EQ(listed_ids(store_).size(), 3u);
  for (const std::string& name : {longest + "a", std::string(300, 'x'), std::string(150, ' ') + std::string(200, 'y')}) {
    Result<PlaylistSummary> refused = save_internal_playlist(store_, payload(name));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Name too long");
  }
  // Three bytes of UTF-8 count as one character of the stem.
  std::string accented;
  for (size_t i = 0; i < kMaxPlaylistStemBytes; ++i) accented += "\xE2\x82\xAC";
  EXPECT_TRUE(save_internal_playlist(store_, payload(accented)).ok());
  EXPECT_EQ(listed_ids(store_).size(), 4u);
}

}  // namespace
}  // namespace qv
