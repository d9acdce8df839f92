// Track commands through the real command table on a real library: the lookup list, the
// metadata correction with its exact answer, and the two side-file answers. Test thread and
// the runtime's threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "library_command_fixture.h"

namespace qv::test {
namespace {

// Track 5 as import leaves it, after the correction below, with the hot cue saved before it:
// every key in order, `harmonic_match_tier` 0 and then the cues.
constexpr const char* kCorrectedTrack5 =
    R"({"id":5,"file_path":"/music/5.mp3","file_hash_sha256":"hash","title":"Intro","artist":"Artist",)"
    R"("album":"Album","genre":"Deep House","comment":"","duration_sec":0.0,"sample_rate":44100,)"
    R"("bitrate_kbps":320,"bpm":300.0,"camelot_key":"8A","musical_key":"","key_index":-1,"energy_level":5,)"
    R"("lufs_integrated":-14.0,"autogain_db":0.0,"first_beat_frame":0,"grid_anchors_json":"[]",)"
    R"("phrases_json":"[]","waveform_cache_path":"","stem_cache_path":"","lyrics_lrc_path":"",)"
    R"("has_video":false,"play_count":0,"rating":0,"harmonic_match_tier":0,)"
    R"("cues":[{"id":1,"track_id":5,"slot_index":2,"cue_type":"hotcue","start_frame":44100,"end_frame":0,)"
    R"("label":"Drop","color_hex":"#FF2A85"}]})";

TEST_F(LibraryCommandTest, UpdateTrackMetadataAnswersTheCorrectedTrackWithItsCues) {
  add_track(5, "Old Name");
  ASSERT_EQ(
      run("save_hot_cue", R"({"trackId":5,"slotIndex":2,"startFrame":44100,"label":"Drop","colorHex":"#FF2A85"})"),
      "null");
  // Tags trimmed of Unicode white space (no-break space, ideographic space, tab), tempo
  // clamped, key trimmed and upper-cased.
  EXPECT_EQ(run("update_track_metadata", R"({"trackId":5,"title":"\u00a0 Intro \u3000","artist":"\tArtist\n",)"
                                         R"("album":"Album","genre":" Deep House ","bpm":512,"camelotKey":" 8a "})"),
            kCorrectedTrack5);
  // Every page's lists hear of it.
  EXPECT_EQ(event_count("quorvane://library-updated"), 1u);

  // The full-text index follows the rename.
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'intro'"), "5");
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'old'"), "<none>");
}

TEST_F(LibraryCommandTest, UpdateTrackMetadataClampsTheTempoAndStoresAnyKeyUpperCased) {
  add_track(5);
  const struct {
    const char* bpm;
    const char* key;
    const char* stored_bpm;
    const char* stored_key;
  } cases[] = {
      {"10", "foo", "20.0", "FOO"},
      {"127.5", "", "127.5", ""},
      {"-1e300", "12b", "20.0", "12B"},
  };
  for (const auto& c : cases) {
    const std::string args = std::string(R"({"trackId":5,"title":"T","artist":"A","album":"B","genre":"G","bpm":)") +
                             c.bpm + R"(,"camelotKey":")" + c.key + R"("})";
    const std::string answer = run("update_track_metadata", args);
    EXPECT_NE(answer.find(std::string(R"("bpm":)") + c.stored_bpm + R"(,"camelot_key":")" + c.stored_key + '"'),
              std::string::npos)
        << c.bpm << ' ' << c.key << ": " << answer;
  }
}

TEST_F(LibraryCommandTest, UpdateTrackMetadataWithoutATempoOrKeyKeepsTheRowsOwn) {
  add_track(5);
  ASSERT_EQ(run("update_track_metadata",
                R"({"trackId":5,"title":"T","artist":"A","album":"B","genre":"G","bpm":96.5,"camelotKey":"5a"})")
                .find("error"),
            std::string::npos);
  // Null or left out: what the row holds stays, whatever the other tags become.
  for (const char* rest : {R"("bpm":null,"camelotKey":null)", R"("camelotKey":null)", R"("bpm":null)", ""}) {
    const std::string args = std::string(R"({"trackId":5,"title":"New","artist":"A","album":"B","genre":"G")") +
                             (*rest != '\0' ? "," : "") + rest + "}";
    const std::string answer = run("update_track_metadata", args);
    EXPECT_NE(answer.find(R"("title":"New")"), std::string::npos) << args << ": " << answer;
    EXPECT_EQ(scalar("SELECT bpm || '|' || camelot_key FROM tracks WHERE id = 5"), "96.5|5A") << args;
  }
}

TEST_F(LibraryCommandTest, UpdateTrackMetadataOfAnUnknownTrackChangesNothing) {
  add_track(5);
  EXPECT_EQ(run("update_track_metadata",
                R"({"trackId":6,"title":"T","artist":"A","album":"B","genre":"G","bpm":120,"camelotKey":"1A"})"),
            "error: Query returned no rows");
  EXPECT_EQ(scalar("SELECT title || bpm FROM tracks WHERE id = 5"), "Title0.0");
}

TEST_F(LibraryCommandTest, GetTracksByIdsFollowsTheIdsAndLeavesOutUnknownOnes) {
  add_track(5, "Five");
  add_track(7, "Seven");
  const std::string five = run("get_tracks_by_ids", R"({"trackIds":[5]})");
  ASSERT_EQ(five.substr(0, 8), R"([{"id":5)") << five;
  const std::string track5 = five.substr(1, five.size() - 2);
  EXPECT_TRUE(track5.ends_with(R"("rating":0,"harmonic_match_tier":0,"cues":[]})")) << track5;

  EXPECT_EQ(run("get_tracks_by_ids", R"({"trackIds":[5,999,5]})"), "[" + track5 + "," + track5 + "]");
  const std::string seven_five = run("get_tracks_by_ids", R"({"trackIds":[7,5]})");
  EXPECT_EQ(seven_five.substr(0, 8), R"([{"id":7)");
  EXPECT_EQ(seven_five.substr(seven_five.size() - track5.size() - 1), track5 + "]");
  EXPECT_EQ(run("get_tracks_by_ids", R"({"trackIds":[]})"), "[]");
  EXPECT_EQ(run("get_tracks_by_ids", R"({"trackIds":[999]})"), "[]");
}

// A list of ids of any length up to the argument bound: `count` times `id`.
std::string repeated_ids(size_t count, int64_t id) {
  std::string args = R"({"trackIds":[)";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) args += ',';
    args += std::to_string(id);
  }
  return args + "]}";
}

// Writing 5 to clear_refs sets the process's peak resident size back to its current size.
bool reset_peak_resident_size() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// 20 000 copies of one track cost one read: a lean track is answered in full, a track with a
// long beat grid (6 KB a record, as an analysed long track has) would pass the budget and is
// refused at once. Neither grows the process by more than the answer and its copy here.
TEST_F(LibraryCommandTest, RepeatedIdsAreAnsweredWithinTheBudgetOrRefusedAtOnce) {
  add_track(5);
  add_track(6);
  sql("UPDATE tracks SET grid_anchors_json = replace(hex(zeroblob(2800)), '0', '1') WHERE id = 6");
  constexpr size_t kCopies = 20000;
  const struct {
    int64_t id;
    bool answered;
  } cases[] = {{5, true}, {6, false}};
  for (const auto& c : cases) {
    const std::string args = repeated_ids(kCopies, c.id);
    if (!reset_peak_resident_size()) GTEST_SKIP() << "/proc/self/clear_refs cannot be written";
    const long before_kb = proc_status_kb(getpid(), "VmRSS");
    std::vector<CommandAnswer> got = call(command_table(), "get_tracks_by_ids", args);
    const long growth_kb = proc_status_kb(getpid(), "VmHWM") - before_kb;
    ASSERT_EQ(got.size(), 1u);
    if (c.answered) {
      ASSERT_FALSE(got[0].is_error()) << got[0].body;
      const std::string record_start = R"({"id":5,"file_path")";
      size_t records = 0;
      for (size_t at = got[0].body.find(record_start); at != std::string::npos;
           at = got[0].body.find(record_start, at + 1)) {
        ++records;
      }
      EXPECT_EQ(records, kCopies);
    } else {
      EXPECT_TRUE(got[0].is_error());
      EXPECT_EQ(got[0].body, "Answer too large: ask for fewer tracks");
    }
    EXPECT_LT(growth_kb, 100 * 1024) << "track " << c.id;
  }
}

TEST_F(LibraryCommandTest, ListsOfMoreThanOneHundredThousandIdsAreRefused) {
  add_track(5);
  EXPECT_EQ(run("get_tracks_by_ids", repeated_ids(100001, 5)),
            "error: invalid args `trackIds` for command `get_tracks_by_ids`: "
            "invalid length 100001, expected a sequence of at most 100000 elements");
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,)" + repeated_ids(100001, 5).substr(1)),
            "error: invalid args `trackIds` for command `add_tracks_to_crate`: "
            "invalid length 100001, expected a sequence of at most 100000 elements");
  const std::string longest = run("get_tracks_by_ids", repeated_ids(100000, 5));
  EXPECT_EQ(longest.substr(0, 8), R"([{"id":5)");
}

// Four tracks with 17 MB phrase texts: a search for all of them would pass the budget.
TEST_F(LibraryCommandTest, SearchesWhoseAnswerWouldPassTheBudgetAreRefused) {
  for (int64_t id = 1; id <= 4; ++id) add_track(id);
  sql("UPDATE tracks SET phrases_json = replace(hex(zeroblob(8500000)), '0', 'p')");
  const auto search = [this](int limit) {
    return run("search_tracks", R"({"filter":{"query":"","stems_only":false,"harmonic_only":false,"limit":)" +
                                    std::to_string(limit) + "}}");
  };
  EXPECT_EQ(search(1).substr(0, 8), R"([{"id":1)");
  EXPECT_EQ(search(4), "error: Answer too large: ask for fewer tracks");
}

class SideFileCommandTest : public LibraryCommandTest {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // A file that reads as `bytes` zero bytes long without taking room on the disk.
  std::string sparse(const std::string& name, uint64_t bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).flush();
    std::filesystem::resize_file(path, bytes);
    return path.string();
  }
  std::vector<CommandAnswer> call_path(const char* command, const std::string& path) {
    std::string args = R"({"path":)";
    json::append_escaped(args, path);
    args += '}';
    return call(command_table(), command, args);
  }
};

TEST_F(SideFileCommandTest, WaveformIsAnsweredAsTheFilesRawBytes) {
  std::string header = "QVWF" + std::string(60, '\0');
  header[8] = '\x44';
  const std::string whole = header + std::string(6 * 441, '\x7f') + "\"\\";
  for (const std::string& bytes : {header, whole}) {
    std::vector<CommandAnswer> got = call_path("get_waveform_qvwf", write("track.qvwf", bytes));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, CommandAnswer::Kind::Bytes);
    EXPECT_EQ(got[0].body, bytes);
  }
}

TEST_F(SideFileCommandTest, WaveformFailuresAreAnsweredAsText) {
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {write("short.qvwf", "QVWF" + std::string(59, 'x')), "Invalid QVWF waveform cache file"},
      {write("magic.qvwf", "QVWX" + std::string(100, 'x')), "Invalid QVWF waveform cache file"},
      {(dir.path() / "none.qvwf").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
      {"/dev/zero", "Not a regular file"},
      {sparse("huge.qvwf", 256ull * 1024 * 1024 + 1), "File is larger than the 256 MiB limit"},
      // Cut at the NUL the path would name the existing file; it is refused instead.
      {write("track.qvwf", "QVWF" + std::string(60, 'x')) + std::string(1, '\0') + ".bak", "Invalid argument"},
  };
  for (const auto& c : cases) {
    std::vector<CommandAnswer> got = call_path("get_waveform_qvwf", c.path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].is_error()) << c.path;
    EXPECT_EQ(got[0].body, c.error) << c.path;
  }
}

TEST_F(SideFileCommandTest, LyricsAreAnsweredAsAJsonString) {
  const struct {
    std::string path;
    const char* answer;
  } cases[] = {
      {write("song.lrc", "[00:01.00]H\xc3\xa9llo \"you\"\n[00:02.50]\\o/\t\xe2\x99\xaa"),
       "\"[00:01.00]H\xc3\xa9llo \\\"you\\\"\\n[00:02.50]\\\\o/\\t\xe2\x99\xaa\""},
      {write("empty.lrc", ""), R"("")"},
      {"", R"("")"},
      {write("latin1.lrc", "[00:01.00]H\xe9llo"), "error: stream did not contain valid UTF-8"},
      {(dir.path() / "none.lrc").string(), "error: No such file or directory"},
      {"/dev/zero", "error: Not a regular file"},
      {sparse("huge.lrc", 4ull * 1024 * 1024 + 1), "error: File is larger than the 4 MiB limit"},
  };
  for (const auto& c : cases) {
    std::vector<CommandAnswer> got = call_path("get_track_lyrics_lrc", c.path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].is_error() ? "error: " + got[0].body : got[0].body, c.answer) << c.path;
  }
}

// More FIFOs than the blocking pool has threads: none of them may hold a thread, so a later
// read still answers.
TEST_F(SideFileCommandTest, FifosAreRefusedWithoutHoldingAWorker) {
  for (int i = 0; i < 8; ++i) {
    const std::string fifo = (dir.path() / ("pipe" + std::to_string(i))).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* command : {"get_track_lyrics_lrc", "get_waveform_qvwf"}) {
      std::vector<CommandAnswer> got = call_path(command, fifo);
      ASSERT_EQ(got.size(), 1u) << command;
      EXPECT_EQ(got[0].body, "Not a regular file") << command;
    }
  }
  std::vector<CommandAnswer> later = call_path("get_track_lyrics_lrc", write("later.lrc", "[00:01.00]ok"));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].body, R"("[00:01.00]ok")");
}

}  // namespace
}  // namespace qv::test
