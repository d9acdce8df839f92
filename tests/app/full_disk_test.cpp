// Every write the program makes on a disk that is full, on a file system of the test's own
// (skipped where none can be mounted): what each tells the DJ, and that nothing written before
// is lost or left half-written. The music being imported lives outside the full disk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <variant>

#include "analysis/audio_fixtures.h"
#include "app/background_analysis.h"
#include "app/command_table.h"
#include "app/commands/recording_commands.h"
#include "app/deck_loading.h"
#include "app/deck_loading_stems.h"
#include "audio/recording/wav_recorder.h"
#include "audio_files.h"
#include "control/midi_mappings.h"
#include "engine_command_fixture.h"
#include "library/track_import.h"
#include "library_db.h"
#include "small_disk.h"
#include "stems/stem_separation.h"
#include "stems/stems_manager.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file under `root` but SQLite's own log files, which a refused write may leave longer
// or shorter without losing anything (the rows are compared instead).
std::map<fs::path, std::string> files_under(const fs::path& root) {
  // Maps each path to its full content, so comparing two of these maps shows a changed, a lost and
  // an added file alike.
  std::map<fs::path, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with("-wal") || name.ends_with("-shm") || name == ".filler") continue;
    files[entry.path()] = test::read_text_file(entry.path());
  }
  return files;
}

// Joins the engine fixture with a library and stems manager on a data folder the test chooses, so
// that commands run as in the program while their files land on the small disk.
class FullDisk : public test::EngineCommandFixture {
 protected:
  std::string run(const std::string& name, const std::string& args_json) {
    return answer_text(command_table(), name, args_json);
  }
  // The first refusal of an import's answer.
  std::string first_unreadable(const std::string& answer) {
    // An answer that is not JSON, or has no refusals, comes back behind "<nothing refused>". Tests
    // look for that prefix to prove an import went through, and the rest of the answer shows up in
    // a failure.
    Result<json::Value> report = json::parse(answer);
    const json::Value* unreadable = report ? report->find("unreadable") : nullptr;
    if (!unreadable || unreadable->items().empty()) return "<nothing refused> " + answer;
    return unreadable->items()[0].as_string();
  }
  std::string toggle_recording(int64_t stamp) {
    // One call starts a recording and the next one saves it. The caller gives the time stamp, so
    // the test does not depend on the clock.
    const CommandContext ctx{app_, app_.state(), engine_, library, {}, {}};
    const CommandAnswer a = cmd::toggle_recording_at(ctx, stamp);
    return a.is_error() ? "error: " + a.body : a.body;
  }

  // The library, the stems and the engine of a program whose data folder is `data`.
  void open_program_on(const fs::path& data) {
    // A failed ASSERT leaves only this helper, so the tests call it inside ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    library = test::open_test_library(data);
    ASSERT_TRUE(library);
    stems = stems_manager_init(data);
    start_engine();
    ASSERT_TRUE(state().track_library.set(library));
    ASSERT_TRUE(state().stems_manager.set(stems));
  }

  test::TempDir music;
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<StemsManager> stems;
};

// Makes one of each kind of file while there is room, notes files and rows, fills the disk, then
// tries each write again and compares both its message and what is left on the disk.
TEST_F(FullDisk, EveryWriteSaysTheDiskIsFullAndKeepsWhatWasWritten) {
  test::SmallDisk disk(32u << 20);
  if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
  const fs::path data = disk.path() / "Quorvane";
  ASSERT_NO_FATAL_FAILURE(open_program_on(data));
  // With no free space to be kept back, the first stem cache file can be written on this 32 MiB
  // disk. The default limits, which want more than the whole disk free, return later in the table.
  stems->set_cache_limits(StemCacheLimits{.min_free_bytes = 0, .min_free_share = 0.0});
  for (const char* name : {"older.wav", "waiting.wav", "new.wav", "scan/new.wav"}) {
    // The folder made for scan/new.wav holds that one file, so the folder scan later has a single
    // track to refuse.
    fs::create_directories((music.path() / name).parent_path());
    test::write_tone_wav(music.path() / name, 1.0);
  }

  // What the DJ has before the disk fills: an imported and analysed track, a track still
  // waiting for its analysis, a stem cache, a controller mapping and a recording.
  const std::string older = R"({"paths":[")" + (music.path() / "older.wav").string() + R"("]})";
  ASSERT_EQ(first_unreadable(run("import_audio_files", older)).rfind("<nothing refused>", 0), 0u);
  // The import's analysis must be finished before the files are noted, or its late writes would
  // look like changes made on the full disk.
  ASSERT_TRUE(test::wait_for([] { return background_analysis_idle(); }, 60s));
  // The row is inserted directly, not through the import command, so the track is still without a
  // beat grid when the disk fills.
  test::exec_sql(*library, "INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, title, artist, grid_anchors_json, date_added_unix) VALUES ('" +
                               (music.path() / "waiting.wav").string() + "', 'h', 1000, 'Waiting', 'Artist', '[]', 1700000000)");
  const int64_t waiting = std::stoll(test::sql_scalar(*library, "SELECT id FROM tracks WHERE title = 'Waiting'"));
  Ref<DecodedAudio> audio = test::make_silence(44100, 44100);
  ASSERT_FALSE(get_or_create_stems(*audio, "older", *stems).cache_file.empty());
  MappingRules rules;
  LastMidiMessage last;
  last.key = MidiKey{0, 0x90, 36};
  ASSERT_TRUE(bind_learned_midi_rule(rules, last, "deck 1 play", false, data / "midi_mappings.json").ok());
  ASSERT_EQ(toggle_recording(1).rfind("\"Recording started: ", 0), 0u);
  ASSERT_EQ(toggle_recording(1).rfind("\"Saved mix recording: ", 0), 0u);
  // The log folded into the file: the next row must grow a file, as on a disk long full.
  test::exec_sql(*library, "PRAGMA wal_checkpoint(TRUNCATE)");
  // Taken after the checkpoint, which itself changes the database file.
  const std::map<fs::path, std::string> before = files_under(data);
  const std::string rows_before = test::sql_scalar(*library, "SELECT group_concat(title, '|') FROM tracks");

  disk.fill();
  const std::string full = "The disk is full";
  // The system's own wording is asked for at run time, because the mapping and recording messages
  // include it and it can differ between C libraries.
  const std::string enospc = std::strerror(ENOSPC);
  // Each entry pairs a write with the exact text it must give. The entries share state and run in
  // order: the stem limits set by the fourth still hold for the deck load in the fifth.
  const struct {
    const char* write;
    std::function<std::string()> told;
    std::string expected;
  } writes[] = {
      {"a quick import's row",
       [&] { return first_unreadable(run("import_audio_files", R"({"paths":[")" + (music.path() / "new.wav").string() + R"("]})")); },
       full + ": " + (music.path() / "new.wav").string() + " could not be added"},
      {"a folder scan's waveform file",
       [&] { return first_unreadable(run("scan_music_folder", R"({"folderPath":")" + (music.path() / "scan").string() + R"("})")); },
       full + ": " + (music.path() / "scan/new.wav").string() + " could not be added"},
      {"a background analysis's waveform file",
       [&] { return library_reanalyze_track(*library, waiting, music.path() / "waiting.wav").error(); },
       full + ": the analysis of " + (music.path() / "waiting.wav").string() + " could not be saved"},
      {"a stem cache file (the stems still play)",
       [&] {
         stems->set_cache_limits(StemCacheLimits{});
         StemsFound found = get_or_create_stems(*audio, "new", *stems);
         // Playable stems and an empty cache path must come together; only then is the reason for
         // skipping the cache returned.
         return found.stems && found.cache_file.empty() ? found.cache_skipped : "<cached or no stems>";
       },
       "the disk is nearly full (only 0 MB would stay free; the stem cache leaves at least 1.1 GB)"},
      {"a stem cache file on a deck load (the deck plays its stems from memory)",
       [&] {
         // Called directly on the test thread, so its notice and the track's row can be read as
         // soon as it returns.
         stem_loader_thread(StemLoad{0, current_load_generation(state(), 0), 1, "", std::string(64, 'b'), audio,
                                     engine_, stems, library, app_.state(), app_});
         // The count covers the whole test, so "1 notice" also shows that the direct stem request
         // before this one sent none.
         return std::to_string(event_count(kStemCacheSkippedEvent)) + " notice, stem path '" +
                test::sql_scalar(*library, "SELECT stem_cache_path FROM tracks WHERE id = 1") + "'";
       },
       "1 notice, stem path ''"},
      {"a controller mapping",
       [&] {
         last.key = MidiKey{0, 0x90, 37};
         Result<MidiMappingRule> bound = bind_learned_midi_rule(rules, last, "deck 2 play", false, data / "midi_mappings.json");
         // A refused binding must not stay in memory either. If the newest rule is no longer "deck
         // 1 play", the marker is added and the comparison fails.
         return bound ? "<bound>" : bound.error() + (rules.list.back().script == "deck 1 play" ? "" : " <in use>");
       },
       "The MIDI mapping could not be saved: " + enospc},
      {"a recording's start", [&] { return toggle_recording(2); }, "error: " + full + " (" + enospc + ")"},
  };
  // EXPECT, not ASSERT, so one wrong message does not keep the later writes from being tried.
  for (const auto& w : writes) EXPECT_EQ(w.told(), w.expected) << w.write;

  // Nothing written before changed, and no refused write left a file behind.
  EXPECT_EQ(files_under(data), before);
  EXPECT_EQ(test::sql_scalar(*library, "SELECT group_concat(title, '|') FROM tracks"), rows_before);
  // SQLite answers with the single row "ok" when it finds no damage in the database.
  EXPECT_EQ(test::sql_scalar(*library, "PRAGMA integrity_check"), "ok");
  disk.free_up();
}

// Analyses that a full disk refused wait for room and run again once it is back, whatever the
// DJ does first (an import, a deck load); the pages hear of a burst of them once, with a count.
TEST_F(FullDisk, AnalysesRefusedForRoomAreToldOnceAndRunAgainWhenRoomReturns) {
  test::SmallDisk disk(32u << 20);
  if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
  const fs::path data = disk.path() / "Quorvane";
  ASSERT_NO_FATAL_FAILURE(open_program_on(data));
  std::vector<AnalysisJob> jobs;
  for (int i = 0; i < 4; ++i) {
    const fs::path file = music.path() / ("refused" + std::to_string(i) + ".wav");
    test::write_tone_wav(file, 1.0);
    // Imported straight into the library, outside the import command. The jobs are gathered here
    // and queued by the test itself once the disk is full.
    ImportOutcome quick = library_import_track_quick(*library, file);
    ASSERT_TRUE(std::holds_alternative<ImportImported>(quick));
    jobs.push_back(AnalysisJob{std::get<ImportImported>(quick).track.id, file});
  }
  const fs::path loaded_file = music.path() / "loaded.wav";
  test::write_tone_wav(loaded_file, 1.0);
  // This track is imported and analysed while there is room. Both actions below use it, and its
  // name does not match the "refused" pattern that the counts go by.
  ASSERT_EQ(first_unreadable(run("import_audio_files", R"({"paths":[")" + loaded_file.string() + R"("]})")).rfind("<nothing refused>", 0), 0u);
  ASSERT_TRUE(test::wait_for([] { return background_analysis_idle(); }, 60s));
  const std::string loaded_id = test::sql_scalar(*library, "SELECT id FROM tracks WHERE file_path = '" + loaded_file.string() + "'");
  test::exec_sql(*library, "PRAGMA wal_checkpoint(TRUNCATE)");
  // Counts the refused tracks that now have a beat grid, as text: "0" while all wait, "4" once
  // each has been analysed.
  const auto analysed = [&] {
    return test::sql_scalar(*library, "SELECT count(*) FROM tracks WHERE grid_anchors_json NOT IN ('', '[]') AND file_path LIKE '%refused%'");
  };

  const struct {
    const char* room_found_by;
    std::function<void()> act;
  } cases[] = {
      {"an import", [&] { (void)run("import_audio_files", R"({"paths":[")" + loaded_file.string() + R"("]})"); }},
      {"a deck load", [&] { (void)run("load_track_to_deck", R"({"deck":1,"trackId":)" + loaded_id + "}"); }},
  };
  for (const auto& c : cases) {
    // Clears the grids left by the previous case while the disk still has room. Without this the
    // count would already be "4" and the second case would pass without any analysis running.
    test::exec_sql(*library, "UPDATE tracks SET grid_anchors_json = '[]' WHERE file_path LIKE '%refused%'");
    // Events add up over both cases, so each case compares with the counts from before its own
    // burst.
    const size_t one_told = event_count(kAnalysisFailedEvent);
    const size_t many_told = event_count(kAnalysesFailedEvent);
    disk.fill();
    ASSERT_TRUE(queue_background_analysis(app_, engine_->dsp_governor, library, jobs));
    ASSERT_TRUE(test::wait_for([&] { return background_analysis_waiting_for_room().size() == jobs.size(); }, 60s))
        << c.room_found_by;
    ASSERT_TRUE(test::wait_for([&] { return event_count(kAnalysesFailedEvent) > many_told; }, 60s)) << c.room_found_by;
    // Four refusals make exactly one notice of the plural event, and the singular one must not be
    // sent at all.
    EXPECT_EQ(event_count(kAnalysesFailedEvent), many_told + 1) << c.room_found_by;
    EXPECT_EQ(event_count(kAnalysisFailedEvent), one_told) << c.room_found_by;
    const std::string notice = event_payloads(kAnalysesFailedEvent).back();
    // Only the start is compared, because the message goes on with a file's path. Both counts are
    // 4: every job failed, and each for lack of room.
    EXPECT_EQ(notice.rfind(R"({"count":4,"for_room":4,"reason":"The disk is full: the analysis of )", 0), 0u) << notice;
    EXPECT_EQ(analysed(), "0") << c.room_found_by;

    // Room must be back before the action, which is what is expected to set the waiting analyses
    // going again.
    disk.free_up();
    c.act();
    EXPECT_TRUE(test::wait_for([&] { return analysed() == "4"; }, 60s)) << c.room_found_by << " did not run them again";
    EXPECT_TRUE(background_analysis_waiting_for_room().empty()) << c.room_found_by;
    // Lets the queue run dry so that no analysis of this case writes a grid after the next case
    // has cleared them.
    ASSERT_TRUE(test::wait_for([] { return background_analysis_idle(); }, 60s));
  }
}

}  // namespace
}  // namespace qv
