// Search and the dialog import commands as a page reaches them: the whole headless program in
// this process, over the real bridge, on a library laid out before start-up, with dialogs
// answered by a script file named in the environment. Test thread and the program's threads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "audio_files.h"
#include "common/json.h"
#include "headless_program.h"
#include "library_db.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ImportThroughTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    lay_out_library();
    program_ = std::make_unique<test::HeadlessProgram>(test::scripted_dialogs_env(dir_.path()));
    ASSERT_TRUE(program_->started());
  }
  void TearDown() override { program_.reset(); }

  // Seven keyed tracks (analysed: a grid and a length, so their keys are measured ones), two
  // with awkward names, and enough others to pass the row cap; the library is not empty, so
  // start-up adds nothing of its own.
  void lay_out_library() {
    auto library = test::open_test_library(dir_.path() / "Quorvane");
    ASSERT_TRUE(library);
    auto conn = library->lock();
    const char* batch =
        "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, artist, camelot_key, "
        "date_added_unix) VALUES "
        "(1, '/m/1.mp3', 'h', 1, 'One', 'A', '3A', 0), (2, '/m/2.mp3', 'h', 1, 'Two', 'A', '5A', 0), "
        "(3, '/m/3.mp3', 'h', 1, 'Three', 'A', '7A', 0), (4, '/m/4.mp3', 'h', 1, 'Halo', 'Beyonc\u00e9', '8A', 0), "
        "(5, '/m/5.mp3', 'h', 1, 'Five', 'A', '8B', 0), (6, '/m/6.mp3', 'h', 1, 'Thunderstruck', 'AC/DC', '9A', 0), "
        "(7, '/m/7.mp3', 'h', 1, 'Seven', 'A', '10A', 0);"
        "UPDATE tracks SET grid_anchors_json = '[{\"sample_frame\":0,\"bpm\":120.0}]', duration_sec = 200.0;"
        "WITH RECURSIVE n(i) AS (SELECT 8 UNION ALL SELECT i + 1 FROM n WHERE i < 5100) "
        "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, date_added_unix) "
        "SELECT i, '/m/' || i || '.mp3', 'h', 1, 'Filler', 0 FROM n;"
        "INSERT INTO crates(id, name, is_smart_crate, smart_rules_json) VALUES (1, 'Lower', 1, '{\"camelot\":\"8a\"}');";
    ASSERT_EQ(sqlite3_exec(conn.db(), batch, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(conn.db());
  }

  // The answer to one invocation, skipping the events in between: `{"ok":…}` or `{"err":…}`.
  std::string call(const std::string& cmd, const std::string& args) {
    const std::string reply = program_->invoke(cmd, args, [this](const std::string& text) {
      if (text.starts_with(kUpdatedEvent)) ++library_updates_;
    });
    return reply == "<no answer>" ? reply : "{" + reply + "}";
  }

  json::Value ok_value(const std::string& cmd, const std::string& args) { return test::ok_of(call(cmd, args)); }

  // The `field` of each track in a search's answer, as text.
  std::vector<std::string> search(const std::string& filter, const char* field = "camelot_key") {
    std::vector<std::string> out;
    const json::Value tracks = ok_value("search_tracks", R"({"filter":)" + filter + "}");
    if (!tracks.is_array()) return out;
    for (const json::Value& t : tracks.items()) {
      const json::Value* v = t.find(field);
      out.push_back(v->is_string() ? v->as_string() : json::to_string(*v));
    }
    return out;
  }

  static std::string filter(const std::string& query, const std::string& extra = "", int limit = 2000) {
    return R"({"query":")" + query + R"(","crate_id":null,"stems_only":false,"bpm_min":null,"bpm_max":null,)"
           R"("camelot_key":null,"master_camelot":null,"harmonic_only":false,"limit":)" +
           std::to_string(limit) + extra + "}";
  }

  void wait_until_ready() {
    ASSERT_TRUE(test::wait_ready([&] { return call("get_init_progress", "{}"); })) << "start-up did not finish";
  }

  test::TempDir dir_;
  std::unique_ptr<test::HeadlessProgram> program_;
  int library_updates_ = 0;
  static constexpr const char* kUpdatedEvent = R"({"event":"quorvane://library-updated","payload":null})";
};

TEST_F(ImportThroughTheBridge, SearchAnswersTiersLimitsAccentsAndPunctuation) {
  wait_until_ready();
  // The two harmonic keys come after their nulls in the object: the last one counts.
  const std::string harmonic = filter("", R"(,"master_camelot":"8A","harmonic_only":true)");
  EXPECT_EQ(search(harmonic), (std::vector<std::string>{"8A", "7A", "9A", "8B", "3A", "10A"}));
  EXPECT_EQ(search(harmonic, "harmonic_match_tier"), (std::vector<std::string>{"1", "2", "2", "3", "4", "4"}));
  EXPECT_EQ(search(filter("", "", 0)).size(), 1u);
  EXPECT_EQ(search(filter("", "", 100000)).size(), 5000u);
  EXPECT_EQ(search(filter("beyonce"), "title"), std::vector<std::string>{"Halo"});
  EXPECT_EQ(search(filter("ac/dc"), "title"), std::vector<std::string>{"Thunderstruck"});
  EXPECT_EQ(search(filter("", R"(,"crate_id":1)")), std::vector<std::string>{});
  EXPECT_EQ(search(filter("", R"(,"camelot_key":"8a")")), std::vector<std::string>{"8A"});
  EXPECT_EQ(call("search_tracks", R"({"filter":{"query":"","stems_only":false,"harmonic_only":false}})"),
            R"({"err":"invalid args `filter` for command `search_tracks`: missing field `limit`"})");
}

TEST_F(ImportThroughTheBridge, ScriptedDialogsImportWhatTheyNameAndACancelImportsNothing) {
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music / "folder");
  test::write_tone_wav(music / "picked.wav", 0.5);
  test::write_tone_wav(music / "folder" / "inside.wav", 0.5);
  std::ofstream(dir_.path() / "dialogs.json")
      << R"([{"paths":[")" << (music / "picked.wav").string() << R"("]},{"cancel":true},{"path":")"
      << (music / "folder").string() << R"("}])";
  wait_until_ready();

  const json::Value picked = ok_value("pick_and_import_audio_files", "{}");
  ASSERT_EQ(picked.find("tracks")->items().size(), 1u);
  EXPECT_EQ(picked.find("tracks")->items()[0].find("title")->as_string(), "picked");
  const std::string nothing = R"({"ok":{"tracks":[],"unreadable":[],"missing":[],"already_in_library":0}})";
  EXPECT_EQ(call("pick_and_import_audio_files", "{}"), nothing);
  const json::Value folder = ok_value("pick_and_import_folder", "{}");
  ASSERT_EQ(folder.find("tracks")->items().size(), 1u);
  EXPECT_EQ(folder.find("tracks")->items()[0].find("title")->as_string(), "inside");
  EXPECT_EQ(call("pick_and_import_folder", "{}"), nothing);  // no answer left: cancelled

  // One analysis thread per import that found new tracks; each ends with its event.
  for (int frames = 0; frames < 20000 && library_updates_ < 2; ++frames) {
    auto message = program_->page().read(std::chrono::seconds(30));
    if (!message) break;
    if (message->data == kUpdatedEvent) ++library_updates_;
  }
  EXPECT_EQ(library_updates_, 2);

  std::ifstream log(dir_.path() / "dialogs.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            R"({"kind":"open-files","title":"Add Audio Files to Autoplay Playlist","start_folder":null,)"
            R"("proposed_name":null,"filters":[{"name":"Audio Files","patterns":["mp3","wav","flac","ogg","m4a",)"
            R"("aac","aiff","aif","opus"]},{"name":"All Files","patterns":["*"]}]})");
  EXPECT_EQ(lines[2],
            R"({"kind":"pick-folder","title":"Add All Audio Files in Folder to Autoplay Playlist",)"
            R"("start_folder":null,"proposed_name":null,"filters":null})");
}

}  // namespace
}  // namespace qv
