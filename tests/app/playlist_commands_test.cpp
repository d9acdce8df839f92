// The playlist commands as a page reaches them: their gates on a bare command table, then the
// whole headless program in this process over the real bridge, with dialogs answered by a script
// file and logged to another. Test thread and the program's threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/command_table.h"
#include "audio_files.h"
#include "command_fixture.h"
#include "common/json.h"
#include "headless_program.h"
#include "library_db.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Carries the five top-level fields with no entries, so it decodes cleanly and a case that uses it
// gets past the argument check to whatever the command tests next.
constexpr const char* kEmptyPlaylist = R"({"version":1,"name":"N","base_folder":"","saved_at":"t","entries":[]})";

using PlaylistGateTest = test::CommandFixture;

// The order of the two checks shows because both would fail at once: with no library set,
// save_internal_playlist without `entries` answers the decoding error, while the same command with
// a complete playlist answers the library error.
TEST_F(PlaylistGateTest, PlaylistCommandsDecodeArgumentsThenTestTheirComponents) {
  struct Case {
    std::string command;
    std::string args;
    std::string answer;
  };
  // A payload may also come as an array of its fields in order, which is why the last case fails
  // on its length, 4 values for 5 fields, and not on its type.
  const std::vector<Case> cases = {
      {"list_saved_playlists", "{}", "error: Track library is still initializing"},
      {"save_internal_playlist", std::string(R"({"playlist":)") + kEmptyPlaylist + "}",
       "error: Track library is still initializing"},
      {"save_internal_playlist", R"({"playlist":{"version":1,"name":"N","base_folder":"","saved_at":"t"}})",
       "error: invalid args `playlist` for command `save_internal_playlist`: missing field `entries`"},
      {"load_internal_playlist", R"({"id":"x"})", "error: Track library is still initializing"},
      {"delete_internal_playlist", R"({"id":7})",
       "error: invalid args `id` for command `delete_internal_playlist`: invalid type: integer `7`, expected a string"},
      {"resolve_playlist_entries", R"({"entries":[],"baseFolder":""})", "error: Track library is still initializing"},
      {"resolve_playlist_entries", R"({"entries":[{"original_path":"o","file_name":"f","artist":"a"}],"baseFolder":""})",
       "error: invalid args `entries` for command `resolve_playlist_entries`: missing field `title`"},
      // The dialogs need no component; without a dialog service every dialog is a cancel.
      {"pick_folder_dialog", "{}", "null"},
      {"open_playlist_dialog", "{}", "null"},
      {"export_playlist_dialog", std::string(R"({"playlist":)") + kEmptyPlaylist + "}", "null"},
      {"export_playlist_dialog", R"({"playlist":[1,"N","","t"]})",
       "error: invalid args `playlist` for command `export_playlist_dialog`: invalid length 4, expected struct "
       "SavedPlaylistPayload with 5 elements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_text(command_table(), c.command, c.args), c.answer) << c.command << ' ' << c.args;
  }
  // The library is tested before the engine.
  state().track_library.set(test::stand_in_component<TrackLibrary>());
  // The same call stopped at the library in the table above. With that slot filled it gets one
  // gate further and stops at the engine, so the command's own work is still not reached.
  EXPECT_EQ(answer_text(command_table(), "resolve_playlist_entries", R"({"entries":[],"baseFolder":""})"),
            "error: Audio engine is still initializing");
}

// Each test gets its own temporary folder, a seeded library in it and a program started on it.
// call() and await_library_updates() both read the page's messages and share library_updates_, so
// an event counts whichever of them reads it. Tests of commands that need the library or the
// engine call wait_until_ready() first.
class PlaylistsThroughTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // A library with one analysed row, so start-up adds no starter pack and queues no analysis.
    auto library = test::open_test_library(dir_.path() / "Quorvane");
    ASSERT_TRUE(library);
    test::exec_sql(*library,
                   "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, duration_sec, "
                   "grid_anchors_json, waveform_cache_path, date_added_unix) VALUES (1, '/m/1.mp3', 'h', 1, 'One', "
                   "1.0, '[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":120.0}]', '/m/1.qvwf', 0)");
    // The test lets go of its own library before the program starts, so the row is in place and
    // this handle is gone when start-up looks at the folder.
    library.reset();
    program_ = std::make_unique<test::HeadlessProgram>(test::scripted_dialogs_env(dir_.path()));
    ASSERT_TRUE(program_->started());
  }
  // Ends the program while its data folder still exists; dir_ is removed later, when the fixture's
  // members are destroyed.
  void TearDown() override { program_.reset(); }

  // The answer to one invocation, counting the library events on the way: `{"ok":…}` or `{"err":…}`.
  std::string call(const std::string& cmd, const std::string& args) {
    // Events that arrive ahead of the reply are read here and would be lost to a later
    // await_library_updates(), so they are counted on the way. The reply comes without its outer
    // braces, which are put back below; the no-answer text stays bare, so a failed comparison
    // shows it as it is.
    const std::string reply = program_->invoke(cmd, args, [this](const std::string& text) {
      if (text == kUpdatedEvent) ++library_updates_;
    });
    return reply == "<no answer>" ? reply : "{" + reply + "}";
  }

  json::Value ok_value(const std::string& cmd, const std::string& args) { return test::ok_of(call(cmd, args)); }

  void wait_until_ready() {
    ASSERT_TRUE(test::wait_ready([&] { return call("get_init_progress", "{}"); })) << "start-up did not finish";
  }

  // Waits for library events until `count` have come.
  void await_library_updates(int count) {
    // Two bounds keep a missing event from hanging the test: 20000 messages of any kind, or 30
    // seconds without one. Running out is not reported here, so the caller must check
    // library_updates_ afterwards. Events already counted by call() satisfy the wait at once.
    for (int frames = 0; frames < 20000 && library_updates_ < count; ++frames) {
      auto message = program_->page().read(std::chrono::seconds(30));
      if (!message) break;
      if (message->data == kUpdatedEvent) ++library_updates_;
    }
  }

  // One line for each dialog shown, in the order they were asked for; a log that does not exist
  // gives an empty list.
  std::vector<std::string> dialog_log() {
    std::ifstream log(dir_.path() / "dialogs.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // The path as a JSON string, quotes and escapes included, so it can be pasted into a request,
  // the dialog script or an expected answer.
  static std::string quoted(const fs::path& p) { return json::to_string(json::Value::string(p.string())); }

  // Declared before program_, so it is destroyed after it and the folder outlives the program even
  // if TearDown did not run.
  test::TempDir dir_;
  std::unique_ptr<test::HeadlessProgram> program_;
  int library_updates_ = 0;
  // Compared with the whole message text, so a change in the event's field order or payload would
  // stop it being counted.
  static constexpr const char* kUpdatedEvent = R"({"event":"quorvane://library-updated","payload":null})";
};

TEST_F(PlaylistsThroughTheBridge, StoreSavesListsLoadsAndDeletesByStem) {
  wait_until_ready();
  EXPECT_EQ(call("list_saved_playlists", "{}"), R"({"ok":[]})");
  // The entry is written as an array of its ten values in field order, and the name with a JSON
  // escape. The load below answers both in plain form: named fields, the letter Ä, and 200 and 128
  // as 200.0 and 128.0.
  const std::string playlist =
      R"({"version":1,"name":"\u00c4!","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[)"
      R"(["a/b.mp3","/m/a/b.mp3","b.mp3","B","X","","",200,128,"8A"]]})";
  EXPECT_EQ(call("save_internal_playlist", R"({"playlist":)" + playlist + "}"),
            R"({"ok":{"id":"__","name":"Ä!","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","track_count":1}})");
  EXPECT_TRUE(fs::exists(dir_.path() / "Quorvane" / "playlists" / "__.qvpl"));
  EXPECT_EQ(call("list_saved_playlists", "{}"),
            R"({"ok":[{"id":"__","name":"Ä!","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","track_count":1}]})");
  // Any id with the same stem reaches the file; the answer is compact, whole numbers with ".0".
  EXPECT_EQ(call("load_internal_playlist", R"({"id":"??"})"),
            R"({"ok":{"version":1,"name":"Ä!","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[)"
            R"({"relative_path":"a/b.mp3","original_path":"/m/a/b.mp3","file_name":"b.mp3","title":"B","artist":"X",)"
            R"("album":"","genre":"","duration_sec":200.0,"bpm":128.0,"camelot_key":"8A"}]}})");
  EXPECT_EQ(call("load_internal_playlist", R"({"id":"gone"})"), R"({"err":"No such file or directory"})");
  // Delete takes only an id the listing gives: another name of the same stem deletes nothing.
  EXPECT_EQ(call("delete_internal_playlist", R"({"id":"\u00e9!"})"), R"({"ok":null})");
  EXPECT_TRUE(fs::exists(dir_.path() / "Quorvane" / "playlists" / "__.qvpl"));
  EXPECT_EQ(call("delete_internal_playlist", R"({"id":"__"})"), R"({"ok":null})");
  EXPECT_EQ(call("list_saved_playlists", "{}"), R"({"ok":[]})");
  // 300 letters plus the extension exceed the 255 bytes that common Linux file systems allow for
  // one file name, so the error is the system's own text.
  EXPECT_EQ(call("save_internal_playlist", R"({"playlist":{"version":1,"name":")" + std::string(300, 'n') +
                                               R"(","base_folder":"","saved_at":"t","entries":[]}})"),
            R"({"err":"Name too long"})");
}

// Follows one playlist through both outcomes, a file that is found and imported and one that is
// missing, then waits for the background analysis that the import started.
TEST_F(PlaylistsThroughTheBridge, ResolveImportsFoundFilesAndAnalysesThemInTheBackground) {
  const fs::path base = dir_.path() / "music";
  fs::create_directories(base / "x");
  test::write_tone_wav(base / "x" / "y.wav", 0.5);
  wait_until_ready();

  EXPECT_EQ(call("resolve_playlist_entries", R"({"entries":[],"baseFolder":"/m"})"), R"({"ok":[]})");
  // The first entry can only be found through the base folder: its ".." is dropped, so
  // "../x/y.wav" becomes x/y.wav under base, and not a sibling of base. The second has no relative
  // path, and its original path is tried with the leading spaces kept.
  const std::string entries =
      R"([{"relative_path":"../x/y.wav","original_path":"/elsewhere/y.wav","file_name":"y.wav","title":"Y",)"
      R"("artist":"A"},{"relative_path":null,"original_path":"  /x.mp3","file_name":"x.mp3","title":"X","artist":"A"}])";
  const json::Value resolved =
      ok_value("resolve_playlist_entries", R"({"entries":)" + entries + R"(,"baseFolder":)" + quoted(base) + "}");
  ASSERT_TRUE(resolved.is_array());
  ASSERT_EQ(resolved.items().size(), 2u);
  const json::Value& found = resolved.items()[0];
  EXPECT_TRUE(found.find("found")->as_bool());
  EXPECT_EQ(found.find("attempted_path")->as_string(), (base / "x" / "y.wav").string());
  EXPECT_EQ(found.find("track")->find("title")->as_string(), "y");  // the file's own tags, not the entry's
  EXPECT_EQ(found.find("entry")->find("relative_path")->as_string(), "../x/y.wav");
  // A missing file still gets its place in the answer, with the path that was tried and its entry
  // echoed back. Fields the request left out come back as empty strings and 0.0.
  EXPECT_EQ(json::to_string(resolved.items()[1]),
            R"({"found":false,"attempted_path":"  /x.mp3","track":null,"entry":{"relative_path":null,)"
            R"("original_path":"  /x.mp3","file_name":"x.mp3","title":"X","artist":"A","album":"","genre":"",)"
            R"("duration_sec":0.0,"bpm":0.0,"camelot_key":""}})");

  // One analysis thread for the one new track, ending with one event; the track is analysed.
  await_library_updates(1);
  // The wait returns at the first event, so this catches both a missing event and extra ones that
  // arrived before it.
  EXPECT_EQ(library_updates_, 1);
  const std::string id = json::to_string(*found.find("track")->find("id"));
  const json::Value tracks = ok_value("get_tracks_by_ids", R"({"trackIds":[)" + id + "]}");
  ASSERT_EQ(tracks.items().size(), 1u);
  EXPECT_NE(tracks.items()[0].find("waveform_cache_path")->as_string(), "");
}

// Does not wait for start-up, since the dialog commands need neither library nor engine.
TEST_F(PlaylistsThroughTheBridge, ScriptedDialogsPickOpenAndExportWithTheirFixedSettings) {
  const fs::path folder = dir_.path() / "music";
  fs::create_directories(folder);
  const fs::path no_entries = dir_.path() / "no-entries.qvpl";
  std::ofstream(no_entries) << "{\n  \"version\": 1,\n  \"name\": \"n\",\n  \"base_folder\": \"\",\n"
                               "  \"saved_at\": \"\"\n}";
  const fs::path exported = dir_.path() / "exported";  // no extension is added to a typed name
  // Seven answers, used up in order, one for each dialog call below: pick, two cancelled picks,
  // open the incomplete file, export, open the export, cancelled export. Adding or moving a call
  // means changing this list and the log indexes too.
  std::ofstream(dir_.path() / "dialogs.json")
      << "[{\"path\":" << quoted(folder) << "},{\"cancel\":true},{\"cancel\":true},{\"path\":" << quoted(no_entries)
      << "},{\"path\":" << quoted(exported) << "},{\"path\":" << quoted(exported) << "},{\"cancel\":true}]";
  const std::string playlist =
      R"({"version":3,"name":"??","base_folder":"/m","saved_at":"2024","entries":[{"relative_path":"a.mp3",)"
      R"("original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X","bpm":128}]})";

  EXPECT_EQ(call("pick_folder_dialog", R"({"defaultPath":null,"title":null})"), R"({"ok":)" + quoted(folder) + "}");
  // The default path has spaces and a JSON tab around it, and log[1] shows it trimmed. An empty
  // title is passed on as given, while a null or absent one gets the fixed title.
  EXPECT_EQ(call("pick_folder_dialog", R"({"defaultPath":" )" + folder.string() + R"( \t","title":""})"),
            R"({"ok":null})");
  // The folder does not exist, so log[2] expects no start folder; the dialog is still shown.
  EXPECT_EQ(call("pick_folder_dialog", R"({"defaultPath":"/no/such/place"})"), R"({"ok":null})");
  const std::string invalid = call("open_playlist_dialog", "{}");
  EXPECT_EQ(invalid, R"({"err":"Invalid playlist file: missing field `entries` at line 6 column 1"})");
  EXPECT_EQ(call("export_playlist_dialog", R"({"playlist":)" + playlist + "}"), R"({"ok":)" + quoted(exported) + "}");
  std::ostringstream file;
  file << std::ifstream(exported).rdbuf();
  EXPECT_TRUE(file.str().starts_with("{\n  \"version\": 3,\n  \"name\": \"??\",")) << file.str();
  // What was exported opens again as the same payload, in its compact form.
  EXPECT_EQ(call("open_playlist_dialog", "{}"),
            R"({"ok":{"version":3,"name":"??","base_folder":"/m","saved_at":"2024","entries":[{"relative_path":)"
            R"("a.mp3","original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X","album":"",)"
            R"("genre":"","duration_sec":0.0,"bpm":128.0,"camelot_key":""}]}})");
  EXPECT_EQ(call("export_playlist_dialog", R"({"playlist":)" + playlist + "}"), R"({"ok":null})");

  const std::vector<std::string> log = dialog_log();
  // Must hold before the lines are indexed. The index is the dialog's place in the script, counted
  // from 0.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], R"({"kind":"pick-folder","title":"Select Music Base Folder","start_folder":null,)"
                    R"("proposed_name":null,"filters":null})");
  EXPECT_EQ(log[1], R"({"kind":"pick-folder","title":"","start_folder":)" + quoted(folder) +
                        R"(,"proposed_name":null,"filters":null})");
  EXPECT_EQ(log[2], R"({"kind":"pick-folder","title":"Select Music Base Folder","start_folder":null,)"
                    R"("proposed_name":null,"filters":null})");
  EXPECT_EQ(log[3], R"({"kind":"open-file","title":"Open Quorvane Autoplay Playlist","start_folder":null,)"
                    R"("proposed_name":null,"filters":[{"name":"Quorvane Playlist","patterns":["qvpl","json"]},)"
                    R"({"name":"All Files","patterns":["*"]}]})");
  EXPECT_EQ(log[4], R"({"kind":"save-file","title":"Export Quorvane Autoplay Playlist","start_folder":null,)"
                    R"("proposed_name":"__.qvpl","filters":[{"name":"Quorvane Playlist","patterns":["qvpl","json"]}]})");
}

}  // namespace
}  // namespace qv
