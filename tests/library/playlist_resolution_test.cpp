// Playlist entry resolution on real files and a real library: the relative join that never
// leaves its base, the attempted path in each case, and which found tracks need analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "audio_files.h"
#include "common/records/track_list_answer.h"
#include "library/playlist_resolution.h"
#include "library_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(JoinRelativePath, StaysUnderTheTrimmedBase) {
  struct Case {
    const char* base;
    const char* rel;
    std::optional<std::string> joined;
  };
  const Case cases[] = {
      {"/m", "../x/y.mp3", "/m/x/y.mp3"},
      {"/m", "../../../etc/passwd", "/m/etc/passwd"},
      {" /m/ ", " a \\ b\\\\ ./ c.mp3 ", "/m/a/b/c.mp3"},
      {"/m", "..", "/m"},
      {"/m", "/abs/x.mp3", "/m/abs/x.mp3"},
      {"", "x.mp3", std::nullopt},
      {" \t", "x.mp3", std::nullopt},
      {"/m", " ", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> joined = join_relative_path(c.base, c.rel);
    EXPECT_EQ(joined ? std::optional<std::string>(joined->string()) : std::nullopt, c.joined)
        << '"' << c.base << "\" + \"" << c.rel << '"';
  }
}

class PlaylistResolutionTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    test::LibraryTest::SetUp();
    base_ = dir.path() / "base";
    fs::create_directories(base_ / "x" / "folder.mp3");
    test::write_tone_wav(base_ / "x" / "y.wav", 0.2);
  }

  static SavedPlaylistEntry entry(std::optional<std::string> rel, std::string original, std::string file_name = "f.mp3") {
    SavedPlaylistEntry e;
    e.relative_path = std::move(rel);
    e.original_path = std::move(original);
    e.file_name = std::move(file_name);
    e.title = "T";
    e.artist = "A";
    return e;
  }

  fs::path base_;
};

TEST_F(PlaylistResolutionTest, AttemptedPathFollowsTheStepThatGotFurthest) {
  const std::string base = base_.string();
  const std::string found = (base_ / "x" / "y.wav").string();
  struct Case {
    std::string base;
    SavedPlaylistEntry entry;
    bool found;
    std::string attempted;
  };
  const Case cases[] = {
      {base, entry("../x/y.wav", "/gone/y.wav"), true, found},
      // The relative step names a folder: not found, and its joined path is what was tried.
      {base, entry("x/folder.mp3", "/gone/z.mp3"), false, base + "/x/folder.mp3"},
      // The relative step misses; the original path, trimmed, is found.
      {base, entry("nope.wav", "  " + found + " "), true, found},
      {"  ", entry("x/y.wav", "  /x.mp3"), false, "  /x.mp3"},
      {"", entry(std::nullopt, " \t", "only-name.mp3"), false, "only-name.mp3"},
      {base, entry(std::nullopt, "/gone/a.mp3"), false, "/gone/a.mp3"},
      // A NUL would cut the path short at the system call; such a path is never looked up.
      {base, entry(std::nullopt, found + std::string(1, '\0') + ".txt"), false, found + std::string(1, '\0') + ".txt"},
  };
  for (const Case& c : cases) {
    EntryLookup lookup = resolve_playlist_entry(c.base, c.entry);
    EXPECT_EQ(lookup.found.has_value(), c.found) << c.attempted;
    EXPECT_EQ(lookup.attempted_path, c.attempted);
    if (lookup.found) {
      EXPECT_EQ(lookup.found->string(), c.attempted);
    }
  }
}

TEST_F(PlaylistResolutionTest, FoundFilesAreImportedAndOnlyUnanalysedTracksGetJobs) {
  const fs::path wav = base_ / "x" / "y.wav";
  const fs::path text = base_ / "notes.txt";
  std::ofstream(text) << "not audio";
  const fs::path analysed = dir.path() / "analysed.wav";
  test::write_tone_wav(analysed, 0.2);
  const fs::path waveform = dir.path() / "40.qvwf";
  std::ofstream(waveform) << "x";
  sql("INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, duration_sec, grid_anchors_json, "
      "waveform_cache_path, date_added_unix) VALUES (40, '" + analysed.string() + "', 'h', 1, 'Done', 0.2, "
      "'[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":120.0}]', '" + waveform.string() + "', 0)");

  const std::vector<SavedPlaylistEntry> entries{
      entry("x/y.wav", ""), entry("notes.txt", ""), entry(std::nullopt, analysed.string()),
      entry(std::nullopt, wav.string()), entry(std::nullopt, "/gone.mp3")};
  PlaylistResolution resolved = library_resolve_playlist_entries(*library, entries, base_.string(), kAnswerBudgetBytes);

  ASSERT_EQ(resolved.results.size(), 5u);
  const std::vector<bool> found{true, false, true, true, false};
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(resolved.results[i].found, found[i]) << i;
    EXPECT_EQ(resolved.results[i].track.has_value(), found[i]) << i;
    EXPECT_EQ(resolved.results[i].entry.original_path, entries[i].original_path) << i;
  }
  EXPECT_EQ(resolved.results[1].attempted_path, text.string());
  EXPECT_EQ(resolved.results[2].track->id, 40);
  // The same new file named twice is one track, analysed twice.
  EXPECT_EQ(resolved.results[0].track->id, resolved.results[3].track->id);
  ASSERT_EQ(resolved.jobs.size(), 2u);
  EXPECT_EQ(resolved.jobs[0].track_id, resolved.results[0].track->id);
  EXPECT_EQ(resolved.jobs[0].path, wav);
  EXPECT_EQ(resolved.jobs[1].track_id, resolved.results[0].track->id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "2");

  PlaylistResolution none = library_resolve_playlist_entries(*library, {}, base_.string(), kAnswerBudgetBytes);
  EXPECT_TRUE(none.results.empty());
  EXPECT_TRUE(none.jobs.empty());
}

// The answer is held to a budget as the entries are resolved: past it resolving stops, before
// the results take more memory, and what was imported up to then keeps its jobs.
TEST_F(PlaylistResolutionTest, ResolvingStopsOnceTheAnswerWouldPassItsBudget) {
  const fs::path wav = base_ / "x" / "y.wav";
  const std::vector<SavedPlaylistEntry> entries(50, entry(std::nullopt, wav.string()));
  PlaylistResolution all = library_resolve_playlist_entries(*library, entries, base_.string(), kAnswerBudgetBytes);
  ASSERT_FALSE(all.too_large);
  ASSERT_EQ(all.results.size(), entries.size());
  std::string answer;
  json::append_list(answer, all.results, serialize_playlist_entry_resolution);
  // The counted size never exceeds the written one, for found and missing entries alike.
  const PlaylistEntryResolution missing{false, "/gone/\"x\".mp3", std::nullopt, entry("a/b.mp3", "/gone")};
  for (const PlaylistEntryResolution& r : {all.results[0], missing}) {
    std::string one;
    serialize_playlist_entry_resolution(r, one);
    EXPECT_LE(playlist_entry_resolution_least_size(r), one.size()) << one;
  }

  const size_t limit = answer.size() / 2;
  PlaylistResolution half = library_resolve_playlist_entries(*library, entries, base_.string(), limit);
  EXPECT_TRUE(half.too_large);
  EXPECT_GT(half.results.size(), 0u);
  EXPECT_LT(half.results.size(), entries.size());
  // The file still needs its analysis: each entry resolved asks for it, the one that passed the
  // budget too (it was imported before its size was known).
  EXPECT_EQ(half.jobs.size(), half.results.size() + 1);
}

}  // namespace
}  // namespace qv
