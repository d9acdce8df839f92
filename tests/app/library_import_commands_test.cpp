// The import, search and gig-check commands through the program's command table, on a real
// library with real files and a real engine (headless clock): their gates, answers and the
// `quorvane://library-updated` events of background analysis and the gig check. Test thread,
// the runtime's threads and the analysis threads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/background_analysis.h"
#include "audio_files.h"
#include "common/json.h"
#include "common/thread_name.h"
#include "engine_command_fixture.h"
#include "library/track_import.h"
#include "library/track_library.h"
#include "library_db.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
// An upper bound for waits on analysis: the events come from another thread, so the tests poll for
// them up to this limit.
constexpr auto kAnalysisWait = std::chrono::seconds(30);
// Compared as text with whole answers, so the order of the keys and the absence of spaces count
// too.
constexpr const char* kNothingImported = R"({"tracks":[],"unreadable":[],"missing":[],"already_in_library":0})";

// Each test drives commands by name with JSON text and then looks at three things: the answer, the
// number of update events and the rows in the database. A test fills the library and engine slots
// itself, with `open_library` and `start_engine`, so it can also check the answers given while
// either is still empty.
class ImportCommandTest : public EngineCommandFixture {
 protected:
  void open_library() {
    // The database lives in a subfolder of its own, apart from the audio folders that the tests
    // import.
    library = open_test_library(dir.path() / "data");
    ASSERT_TRUE(library);
    ASSERT_TRUE(state().track_library.set(library));
  }

  // Answers the reply as text; a refused command reads as "error: " followed by its message, so
  // one comparison covers both outcomes.
  std::string run(const std::string& name, const std::string& args_json) {
    return answer_text(command_table(), name, args_json);
  }

  // For answers that must be JSON. An "error: ..." text does not parse: it is recorded as a
  // failure, and the caller gets a default value. A test that then dereferences `find` should
  // first assert that it holds an object.
  json::Value run_json(const std::string& name, const std::string& args_json) {
    const std::string text = run(name, args_json);
    Result<json::Value> value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? std::move(value).value() : json::Value();
  }

  // The tracks of an import's answer.
  std::vector<json::Value> imported_tracks(const std::string& paths_json) {
    // `paths_json` is a finished JSON array. The callers put paths into it unescaped, so a path
    // must contain no quote or backslash.
    const json::Value report = run_json("import_audio_files", R"({"paths":)" + paths_json + "}");
    const json::Value* tracks = report.find("tracks");
    EXPECT_TRUE(tracks != nullptr);
    return tracks ? tracks->items() : std::vector<json::Value>{};
  }

  // A running total for the test, so a test that has already caused events compares it with a
  // count taken earlier.
  size_t updates() { return event_count(kLibraryUpdatedEvent); }

  std::string scalar(const std::string& text) { return sql_scalar(*library, text); }

  void sql(const std::string& text) { exec_sql(*library, text); }

  // An analysed track of a real file; answers its id.
  int64_t analysed_track(const fs::path& file) {
    write_tone_wav(file, 1.0);
    // Counted before the import starts: the analysis runs on its own thread and could announce its
    // result before the import's answer has been read.
    const size_t before = updates();
    const std::vector<json::Value> tracks = imported_tracks(R"([")" + file.string() + R"("])");
    EXPECT_TRUE(wait_for([&] { return updates() > before; }, kAnalysisWait));
    // Id 0 stands for an import that gave no track.
    return tracks.empty() ? 0 : static_cast<int64_t>(tracks[0].find("id")->as_u64());
  }

  // Declared before `library`, so it is destroyed after it: the fixture lets go of its library
  // reference while the directory object still exists.
  TempDir dir;
  std::shared_ptr<TrackLibrary> library;
};

// The order of the steps is the test: no slot filled, then the library alone, then the engine too.
// Moving `open_library` or `start_engine` up would leave a gate untested.
TEST_F(ImportCommandTest, QuickImportsTestTheLibraryThenTheEngineAndTheScanNeedsTheLibraryAlone) {
  const fs::path empty = dir.path() / "empty";
  fs::create_directory(empty);
  const std::string folder_args = R"({"folderPath":")" + empty.string() + R"("})";
  // The arguments are well formed, so the library gate is the only reason to refuse. The scan is
  // given "/" because it must be turned away before it walks any folder.
  const char* library_gated[][2] = {{"search_tracks", R"({"filter":{"query":"","stems_only":false,"harmonic_only":false,"limit":1}})"},
                                    {"scan_music_folder", R"({"folderPath":"/"})"},
                                    {"import_audio_files", R"({"paths":[]})"},
                                    {"pick_and_import_audio_files", "{}"},
                                    {"pick_and_import_folder", "{}"},
                                    {"verify_crate_for_gig", "{}"}};
  for (const auto& row : library_gated) {
    EXPECT_EQ(run(row[0], row[1]), "error: Track library is still initializing") << row[0];
  }

  open_library();
  for (const char* name : {"import_audio_files", "pick_and_import_audio_files", "pick_and_import_folder",
                           "verify_crate_for_gig"}) {
    EXPECT_EQ(run(name, std::string(name) == "import_audio_files" ? R"({"paths":[]})" : R"({"crateId":null})"),
              "error: Audio engine is still initializing")
        << name;
  }
  // The engine has not been started yet, and the scan still answers with a report.
  EXPECT_EQ(run("scan_music_folder", folder_args), R"({"imported":0,"already_in_library":0,"unreadable":[]})");
  EXPECT_EQ(run("search_tracks", R"({"filter":{"query":"","stems_only":false,"harmonic_only":false}})"),
            "error: invalid args `filter` for command `search_tracks`: missing field `limit`");
  // A filter may also be an array whose elements are taken by position. Two elements are refused
  // by their count, while the nine-element form below is accepted.
  EXPECT_EQ(run("search_tracks", R"({"filter":["",null]})"),
            "error: invalid args `filter` for command `search_tracks`: invalid length 2, expected struct "
            "TrackSearchFilter with 9 elements");
  EXPECT_EQ(run("search_tracks", R"({"filter":["",null,false,null,null,null,null,false,0]})"), "[]");

  // Without a dialog service every dialog counts as cancelled.
  start_engine();
  EXPECT_EQ(run("pick_and_import_audio_files", "{}"), kNothingImported);
  EXPECT_EQ(run("pick_and_import_folder", "{}"), kNothingImported);
  EXPECT_EQ(updates(), 0u);
}

// Checks that a folder import is one batch: two tracks give one event, sent after both are stored.
TEST_F(ImportCommandTest, AFolderImportAnswersAtOnceAndAnnouncesOnceWhenEveryTrackIsAnalysed) {
  open_library();
  start_engine();
  const fs::path folder = dir.path() / "set";
  fs::create_directories(folder / "sub");
  write_tone_wav(folder / "one.wav", 1.0);
  // Two tracks in the answer prove that subfolders are searched too.
  write_tone_wav(folder / "sub" / "two.wav", 1.0);
  // A file that is not audio is passed over silently: it is not among the tracks here, and the
  // scan at the end lists nothing as unreadable.
  std::ofstream(folder / "notes.txt") << "x";

  EXPECT_EQ(run("import_audio_files", R"({"paths":[]})"), kNothingImported);
  const std::vector<json::Value> tracks = imported_tracks(R"([")" + folder.string() + R"("])");
  ASSERT_EQ(tracks.size(), 2u);
  for (const json::Value& track : tracks) {
    EXPECT_EQ(track.find("bpm")->as_double(), 120.0);
    // The path is still empty because the answer describes the tracks as imported, before their
    // analysis.
    EXPECT_EQ(track.find("waveform_cache_path")->as_string(), "");
  }

  // Exactly one event for two tracks. If each track were announced, the poll could stop after the
  // first, and the count of analysed rows below would then fall short of 2.
  ASSERT_TRUE(wait_for([&] { return updates() == 1; }, kAnalysisWait));
  // The event came after the last track: both carry their analysis now.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE waveform_cache_path <> '' AND grid_anchors_json <> '[]'"), "2");

  // Everything is analysed now: the same import answers the tracks, says both were in the
  // library already, and starts nothing.
  const json::Value again = run_json("import_audio_files", R"({"paths":[")" + folder.string() + R"("]})");
  EXPECT_EQ(again.find("tracks")->items().size(), 2u);
  EXPECT_EQ(again.find("already_in_library")->as_u64(), 2u);
  EXPECT_EQ(run("scan_music_folder", R"({"folderPath":")" + folder.string() + R"("})"),
            R"({"imported":0,"already_in_library":2,"unreadable":[]})");
  EXPECT_EQ(updates(), 1u);
}

// The scan names what it could not import, and a folder that is not there is an error, not
// an import of nothing.
TEST_F(ImportCommandTest, AScanReportsAMissingFolderAndEachFileItCouldNotRead) {
  // No engine is started in this test, since the scan needs the library alone.
  open_library();
  const fs::path folder = dir.path() / "crate";
  fs::create_directories(folder);
  write_tone_wav(folder / "good.wav", 1.0);
  std::ofstream(folder / "broken.mp3") << "not audio at all";

  const json::Value report = run_json("scan_music_folder", R"({"folderPath":")" + folder.string() + R"("})");
  EXPECT_EQ(report.find("imported")->as_u64(), 1u);
  ASSERT_EQ(report.find("unreadable")->items().size(), 1u);
  const std::string failure = report.find("unreadable")->items()[0].as_string();
  // `rfind` with position 0 can match only at the start, so a result of 0 means that the text
  // begins with the file's path.
  EXPECT_EQ(failure.rfind((folder / "broken.mp3").string(), 0), 0u) << failure;

  const fs::path missing = dir.path() / "no such folder";
  EXPECT_EQ(run("scan_music_folder", R"({"folderPath":")" + missing.string() + R"("})"),
            "error: Folder not found: " + missing.string());
  // A path that exists but is a file gets the same answer as a missing folder.
  EXPECT_EQ(run("scan_music_folder", R"({"folderPath":")" + (folder / "good.wav").string() + R"("})"),
            "error: Folder not found: " + (folder / "good.wav").string());
}

// A file whose audio does not decode is refused where it is imported, in the words the scan
// lists it with, and gets no row (so no tempo or key of its own); a path with nothing at it is
// named as missing, not as a folder without audio.
TEST_F(ImportCommandTest, EveryImportReportsAnUndecodableFileAndAMissingPathAndStoresNeither) {
  open_library();
  start_engine();
  const fs::path folder = dir.path() / "crate";
  fs::create_directories(folder);
  write_tone_wav(folder / "good.wav", 1.0);
  std::ofstream(folder / "broken.mp3") << "ID3 and nothing that sounds";
  const fs::path missing = dir.path() / "gone" / "track.mp3";

  // One call with two bad paths: the broken file goes to `unreadable` and the absent one to
  // `missing`, so neither hides the other.
  const json::Value alone = run_json(
      "import_audio_files", R"({"paths":[")" + (folder / "broken.mp3").string() + R"(",")" + missing.string() + R"("]})");
  ASSERT_TRUE(alone.is_object());
  EXPECT_TRUE(alone.find("tracks")->items().empty());
  ASSERT_EQ(alone.find("unreadable")->items().size(), 1u);
  // Kept to compare with the folder import and the rescan below, which must give the same words.
  const std::string refusal = alone.find("unreadable")->items()[0].as_string();
  EXPECT_EQ(refusal.rfind((folder / "broken.mp3").string() + ": ", 0), 0u) << refusal;
  ASSERT_EQ(alone.find("missing")->items().size(), 1u);
  EXPECT_EQ(alone.find("missing")->items()[0].as_string(), missing.string());
  EXPECT_EQ(updates(), 0u);  // nothing to analyse

  const size_t before = updates();
  // The broken file does not stop the good one beside it from being imported.
  const json::Value with_folder = run_json("import_audio_files", R"({"paths":[")" + folder.string() + R"("]})");
  ASSERT_EQ(with_folder.find("tracks")->items().size(), 1u);
  EXPECT_EQ(with_folder.find("tracks")->items()[0].find("title")->as_string(), "good");
  ASSERT_EQ(with_folder.find("unreadable")->items().size(), 1u);
  EXPECT_EQ(with_folder.find("unreadable")->items()[0].as_string(), refusal);
  ASSERT_TRUE(wait_for([&] { return updates() > before; }, kAnalysisWait));

  // The scan finds the good file in the library and refuses the broken one in the same words.
  const json::Value rescan = run_json("scan_music_folder", R"({"folderPath":")" + folder.string() + R"("})");
  EXPECT_EQ(rescan.find("imported")->as_u64(), 0u);
  EXPECT_EQ(rescan.find("already_in_library")->as_u64(), 1u);
  ASSERT_EQ(rescan.find("unreadable")->items().size(), 1u);
  EXPECT_EQ(rescan.find("unreadable")->items()[0].as_string(), refusal);
  // One title alone means one row in all: none of the three attempts stored the broken file.
  EXPECT_EQ(scalar("SELECT group_concat(title) FROM tracks"), "good");
}

// Calls the import and the queue directly instead of through a command, so that the test holds the
// governor and decides when analysis may proceed.
TEST_F(ImportCommandTest, BackgroundAnalysisWaitsForTheGovernorAndLeavesAVanishedFileUnanalysed) {
  open_library();
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) write_tone_wav(dir.path() / name, 1.0);
  const std::vector<fs::path> paths{dir.path() / "a.wav", dir.path() / "b.wav", dir.path() / "c.wav"};
  PathImportResult imported = library_import_paths(*library, paths);
  ASSERT_EQ(imported.jobs.size(), 3u);

  // While this is 1 the worker holds back; storing 0 below lets it go on.
  auto governor = std::make_shared<std::atomic<uint8_t>>(1);
  ASSERT_TRUE(queue_background_analysis(app_, governor, library, imported.jobs));
  // Removed after its import and before its analysis, so the queued job points at a file that is
  // gone.
  fs::remove(dir.path() / "b.wav");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE waveform_cache_path <> ''"), "0");
  governor->store(0);

  // One event for the batch of three, although one of its tracks could not be analysed.
  ASSERT_TRUE(wait_for([&] { return updates() == 1; }, kAnalysisWait));
  // In SQLite a comparison yields 1 or 0, so "b:0" means that the row of the vanished file is
  // kept, with no waveform path.
  EXPECT_EQ(scalar("SELECT group_concat(title || ':' || (waveform_cache_path <> ''), ',') FROM tracks"),
            "a:1,b:0,c:1");
}

// Every import queues its batch for the one worker: however many calls come, one analysis
// thread runs, and each batch is announced once when its track is done.
TEST_F(ImportCommandTest, TwoHundredImportsRunOnOneAnalysisThread) {
  open_library();
  start_engine();
  constexpr int kImports = 200;
  const fs::path folder = dir.path() / "many";
  fs::create_directory(folder);
  // A very short tone keeps 200 analyses cheap. The copies have identical bytes, yet each must get
  // a row of its own, as the final count of 200 shows.
  write_tone_wav(folder / "0.wav", 0.05);
  for (int i = 1; i < kImports; ++i) fs::copy_file(folder / "0.wav", folder / (std::to_string(i) + ".wav"));

  std::atomic<bool> sampling{true};
  std::atomic<size_t> most_workers{0};
  // Samples this process's threads every 5 ms while the imports run and keeps the highest number
  // of analysis workers seen at once.
  std::thread sampler([&] {
    while (sampling.load()) {
      size_t workers = 0;
      std::error_code ec;
      for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", ec)) {
        // Fresh for each thread: one that exits before its name is read leaves this empty and is
        // not counted.
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // Linux keeps at most 15 characters of a thread's name, so the comparison uses the
        // shortened form.
        if (name == short_thread_name(kAnalysisWorkerThread)) ++workers;
      }
      // A separate load and store are enough, because only this thread writes the value.
      most_workers.store(std::max(most_workers.load(), workers));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const size_t before = updates();
  for (int i = 0; i < kImports; ++i) {
    const std::string path = (folder / (std::to_string(i) + ".wav")).string();
    ASSERT_EQ(imported_tracks(R"([")" + path + R"("])").size(), 1u);
  }
  // The result is kept and asserted only after the join: a failed assertion returns from the test,
  // and destroying a thread that is still joinable ends the process.
  const bool announced = wait_for([&] { return updates() == before + kImports; }, std::chrono::seconds(180));
  sampling.store(false);
  sampler.join();
  ASSERT_TRUE(announced) << updates() - before << " batches announced";
  // Exactly 1 also requires that the sampler saw the worker at least once; 0 would fail.
  EXPECT_EQ(most_workers.load(), 1u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE grid_anchors_json <> '[]' AND waveform_cache_path <> ''"),
            std::to_string(kImports));
}

// Prepares three tracks with one fault each, in a crate each, so that every count in a report can
// be traced to a single fault.
TEST_F(ImportCommandTest, GigCheckListsMissingFilesRepairsAnalysisAndAnnouncesRepairs) {
  open_library();
  start_engine();
  const int64_t waveform_gone = analysed_track(dir.path() / "w.wav");
  const int64_t no_grid = analysed_track(dir.path() / "g.wav");
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE waveform_cache_path <> ''"), "2");
  const size_t settled = updates();

  // The row still names the waveform file, so only a look at the disk can show that it is gone.
  fs::remove(scalar("SELECT waveform_cache_path FROM tracks WHERE id = " + std::to_string(waveform_gone)));
  // The opposite case: the waveform file stays and only the stored grid is emptied.
  sql("UPDATE tracks SET grid_anchors_json = '[]' WHERE id = " + std::to_string(no_grid));
  const std::string gone = (dir.path() / "gone.mp3").string();
  sql("INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, date_added_unix) VALUES "
      "(100, '" + gone + "', 'h', 1, 'Gone', 0)");
  sql("INSERT INTO crates(id, name) VALUES (1, 'Missing'), (2, 'Waveform'), (3, 'Grid')");
  sql("INSERT INTO crate_tracks(crate_id, track_id) VALUES (1, 100), (2, " + std::to_string(waveform_gone) + "), (3, " +
      std::to_string(no_grid) + ")");

  EXPECT_EQ(run("verify_crate_for_gig", R"({"crateId":1})"),
            R"({"total_tracks":1,"ready_tracks":0,"missing_files":["Gone )" "\u2014 " + gone +
                R"("],"waveforms_generated":0,"unanalyzed_fixed":0})");
  EXPECT_EQ(scalar("SELECT waveform_cache_path FROM tracks WHERE id = 100"), "");
  // Restoring the waveform raises both counters, whereas the grid repair below raises only
  // `unanalyzed_fixed`.
  EXPECT_EQ(run("verify_crate_for_gig", R"({"crateId":2})"),
            R"({"total_tracks":1,"ready_tracks":1,"missing_files":[],"waveforms_generated":1,"unanalyzed_fixed":1})");
  // One event for this repair and none for the check of crate 1, which only listed a missing file.
  EXPECT_EQ(updates(), settled + 1);
  EXPECT_EQ(run("verify_crate_for_gig", R"({"crateId":3})"),
            R"({"total_tracks":1,"ready_tracks":1,"missing_files":[],"waveforms_generated":0,"unanalyzed_fixed":1})");
  EXPECT_EQ(updates(), settled + 2);
  // An unknown crate is answered as an empty one, not as an error.
  EXPECT_EQ(run("verify_crate_for_gig", R"({"crateId":99})"),
            R"({"total_tracks":0,"ready_tracks":0,"missing_files":[],"waveforms_generated":0,"unanalyzed_fixed":0})");
  // The whole library: everything present is analysed now, so nothing is announced.
  EXPECT_EQ(run("verify_crate_for_gig", "{}"),
            R"({"total_tracks":3,"ready_tracks":2,"missing_files":["Gone )" "\u2014 " + gone +
                R"("],"waveforms_generated":0,"unanalyzed_fixed":0})");
  EXPECT_EQ(updates(), settled + 2);
}

// Uses 6000 rows without files, so every track must appear in the report and a list cut short
// would show in the counts.
TEST_F(ImportCommandTest, GigCheckCoversACrateBeyondOneSearchPage) {
  open_library();
  start_engine();
  // The recursive query counts from 1 to 6000 and inserts all the rows in one statement, with ids,
  // paths and titles built from the same number.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, date_added_unix) "
      "SELECT i, '/nowhere/' || i || '.mp3', 'h', 1, 'T' || i, 0 FROM n");
  sql("INSERT INTO crates(id, name) VALUES (1, 'Big')");
  sql("INSERT INTO crate_tracks(crate_id, track_id) SELECT 1, id FROM tracks");
  const json::Value report = run_json("verify_crate_for_gig", R"({"crateId":1})");
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.find("total_tracks")->as_u64(), 6000u);
  ASSERT_EQ(report.find("missing_files")->items().size(), 6000u);
  // The last entry shows that the list reaches the end of the crate and is not ordered by title
  // text, where "T999" would come after "T6000".
  EXPECT_EQ(report.find("missing_files")->items().back().as_string(), "T6000 \u2014 /nowhere/6000.mp3");
}

}  // namespace
}  // namespace qv::test
