// Import on a real library with real files: the extension test, the folder walk (order, links,
// cycles), tags read back from files that ffmpeg wrote, the lyrics sidecar, full and quick
// import with their digests, and re-analysis. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "audio_files.h"
#include "common/sha256.h"
#include "library/track_import.h"
#include "library/track_lookup.h"
#include "library/track_tags.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> names_under(const fs::path& root, const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(fs::relative(p, root).string());
  return out;
}

const TrackRecord& imported(const ImportOutcome& outcome) {
  static const TrackRecord none;
  const auto* hit = std::get_if<ImportImported>(&outcome);
  EXPECT_TRUE(hit != nullptr) << "not imported";
  return hit ? hit->track : none;
}

using TrackImportTest = LibraryTest;

TEST(SupportedExtension, ByTheLastDotOfTheNameInAnyAsciiCase) {
  const struct {
    const char* path;
    bool audio;
  } cases[] = {{"/m/A.MP3", true},     {"/m/b.Flac", true},     {"/m/c.txt", false}, {"/m/song.mp3.bak", false},
               {"/m/.mp3", false},     {"/m/noext", false},     {"/m/x.opus", true}, {"/m/x.AIFF", true},
               {"/m/x.aif", true},     {"/m/x.m4a", true},      {"/m/..", false},    {"/m/x.mp3/", false},
               {"/m/set.one.wav", true}, {"/m/x.mp4", false}};
  for (const auto& c : cases) EXPECT_EQ(is_supported_audio_extension(c.path), c.audio) << c.path;
}

TEST_F(TrackImportTest, FolderWalkIsPreOrderFollowsLinksAndEndsAtACycle) {
  const fs::path root = dir.path() / "music";
  fs::create_directories(root / "sub" / "deeper");
  for (const char* name : {"A.MP3", "b.Flac", "c.txt", "song.mp3.bak", ".mp3"}) touch(root / name);
  touch(root / "sub" / "s.wav");
  touch(root / "sub" / "deeper" / "d.ogg");
  fs::create_directory_symlink("..", root / "sub" / "up");       // a cycle through the parent
  fs::create_directory_symlink(root / "sub", root / "sub-link");  // the same folder twice

  std::vector<fs::path> found;
  scan_audio_folder(root, found);
  const std::vector<std::string> listed = names_under(root, found);
  std::vector<std::string> names = listed;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.MP3", "b.Flac", "sub/deeper/d.ogg", "sub/s.wav"}));

  // The sub-folder's files come together, at its place in the listing: nothing of the top
  // folder lands between them.
  const auto at = [&](const std::string& n) { return std::find(listed.begin(), listed.end(), n) - listed.begin(); };
  EXPECT_EQ(std::abs(at("sub/s.wav") - at("sub/deeper/d.ogg")), 1) << testing::PrintToString(listed);

  std::vector<fs::path> none;
  scan_audio_folder(dir.path() / "missing", none);
  scan_audio_folder(root / "A.MP3", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(TrackImportTest, FolderImportAnalysesNewFilesOnceAndFindsTheLyricsSidecar) {
  const fs::path root = dir.path() / "music";
  fs::create_directories(root);
  ASSERT_TRUE(encode_tone(root / "a.mp3", "mp3"));
  fs::rename(root / "a.mp3", root / "A.MP3");
  ASSERT_TRUE(encode_tone(root / "x.flac", "flac"));
  touch(root / "x.lrc");
  touch(root / "x.flac.lrc");
  touch(root / "c.txt");
  touch(root / "song.mp3.bak");
  touch(root / ".mp3");
  touch(root / "broken.wav");  // not decodable: no row

  EXPECT_EQ(library_import_folder(*library, root), 2u);
  EXPECT_EQ(library_import_folder(*library, root), 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "2");
  EXPECT_EQ(scalar("SELECT lyrics_lrc_path FROM tracks WHERE file_path LIKE '%x.flac'"), (root / "x.lrc").string());
  EXPECT_EQ(scalar("SELECT lyrics_lrc_path FROM tracks WHERE file_path LIKE '%A.MP3'"), "");
  // The full import stores the analysis digest: SHA-256 of the path text alone.
  const std::string path = (root / "x.flac").string();
  EXPECT_EQ(scalar("SELECT file_hash_sha256 FROM tracks WHERE file_path = '" + path + "'"), *sha256_hex(path));
  EXPECT_NE(scalar("SELECT waveform_cache_path FROM tracks WHERE file_path = '" + path + "'"), "");
  EXPECT_EQ(library_import_folder(*library, dir.path() / "missing"), 0u);
}

TEST_F(TrackImportTest, QuickImportStoresPlaceholdersUntilAnalysisReplacesThem) {
  const fs::path file = dir.path() / "Quick One.wav";
  write_tone_wav(file);
  const ImportOutcome first = library_import_track_quick(*library, file);
  const TrackRecord& track = imported(first);
  EXPECT_TRUE(std::get<ImportImported>(first).flag);
  EXPECT_EQ(track.bpm, 120.0);
  EXPECT_EQ(track.camelot_key, "8A");
  EXPECT_EQ(track.musical_key, "Am");
  EXPECT_EQ(track.energy_level, 5);
  EXPECT_EQ(track.lufs_integrated, -14.0f);
  EXPECT_EQ(track.grid_anchors_json, "[]");
  EXPECT_EQ(track.waveform_cache_path, "");
  EXPECT_EQ(track.title, "Quick One");
  EXPECT_EQ(track.artist, "Unknown Artist");
  EXPECT_EQ(track.sample_rate, 44100u);
  EXPECT_NEAR(track.duration_sec, 2.0, 0.01);

  // Path text, then the size as 8 little-endian bytes.
  const std::string text = file.string();
  const uint64_t size = fs::file_size(file);
  std::string bytes = text;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  EXPECT_EQ(track.file_hash_sha256, *sha256_hex(bytes));

  // Found again, it still needs analysis; after analysis it does not.
  EXPECT_TRUE(std::get<ImportImported>(library_import_track_quick(*library, file)).flag);
  ASSERT_TRUE(library_reanalyze_track(*library, track.id, file).ok());
  Result<TrackRecord> analysed = library_get_track(*library, track.id);
  ASSERT_TRUE(analysed.ok());
  EXPECT_EQ(analysed->file_hash_sha256, *sha256_hex(text));
  EXPECT_NE(analysed->waveform_cache_path, "");
  EXPECT_NE(analysed->grid_anchors_json, "[]");
  EXPECT_EQ(analysed->title, "Quick One");
  EXPECT_FALSE(std::get<ImportImported>(library_import_track_quick(*library, file)).flag);
}

TEST_F(TrackImportTest, QuickImportSkipsWhatIsNotARegularAudioFile) {
  touch(dir.path() / "notes.txt");
  fs::create_directory(dir.path() / "folder.mp3");
  for (const fs::path& p : {dir.path() / "notes.txt", dir.path() / "folder.mp3", dir.path() / "gone.mp3"}) {
    EXPECT_TRUE(std::holds_alternative<ImportSkipped>(library_import_track_quick(*library, p))) << p;
  }
  // An undecodable file is added with placeholders; its analysis fails and keeps them.
  touch(dir.path() / "broken.mp3");
  const TrackRecord& track = imported(library_import_track_quick(*library, dir.path() / "broken.mp3"));
  EXPECT_FALSE(library_reanalyze_track(*library, track.id, dir.path() / "broken.mp3").ok());
  EXPECT_EQ(scalar("SELECT waveform_cache_path || '|' || bpm FROM tracks"), "|120.0");
}

TEST_F(TrackImportTest, PathListExpandsFoldersInPlaceAndRepeatsDuplicates) {
  const fs::path folder = dir.path() / "set";
  fs::create_directory(folder);
  write_tone_wav(folder / "one.wav", 0.5);
  write_tone_wav(dir.path() / "two.wav", 0.5);
  const std::vector<fs::path> paths{dir.path() / "two.wav", folder, dir.path() / "two.wav", dir.path() / "none.wav"};
  PathImportResult result = library_import_paths(*library, paths);
  ASSERT_EQ(result.tracks.size(), 3u);
  EXPECT_EQ(result.tracks[0].title, "two");
  EXPECT_EQ(result.tracks[1].title, "one");
  EXPECT_EQ(result.tracks[2].id, result.tracks[0].id);
  ASSERT_EQ(result.jobs.size(), 3u);
  EXPECT_EQ(result.jobs[1].path, folder / "one.wav");
}

TEST_F(TrackImportTest, ReanalysisRunsAgainOnlyWithoutAGridOrAWaveformFile) {
  const fs::path file = dir.path() / "t.wav";
  write_tone_wav(file, 1.0);
  const int64_t id = imported(library_import_track_quick(*library, file)).id;
  ASSERT_TRUE(library_reanalyze_track(*library, id, file).ok());
  const std::string waveform = scalar("SELECT waveform_cache_path FROM tracks");

  // Analysed and present: nothing happens, even for a path that no longer decodes.
  EXPECT_TRUE(library_reanalyze_track(*library, id, dir.path() / "not-there.wav").ok());
  sql("UPDATE tracks SET grid_anchors_json = '[]'");
  EXPECT_FALSE(library_reanalyze_track(*library, id, dir.path() / "not-there.wav").ok());
  EXPECT_TRUE(library_reanalyze_track(*library, id, file).ok());
  EXPECT_NE(scalar("SELECT grid_anchors_json FROM tracks"), "[]");
  fs::remove(waveform);
  EXPECT_TRUE(library_reanalyze_track(*library, id, file).ok());
  EXPECT_TRUE(fs::exists(waveform));
}

// Each format's main tag as ffmpeg writes it. WAV carries RIFF INFO (no ID3v2), which is then
// the first tag the file holds.
TEST(TrackTags, GeneratedFilesReadBackTheirMainTag) {
  TempDir dir;
  const std::string tags =
      "-metadata title='Tag Title' -metadata artist='Tag Artist' -metadata album='Tag Album' "
      "-metadata genre='Techno' -metadata comment='Tag Comment'";
  const struct {
    const char* name;
    const char* format;
  } files[] = {{"t.mp3", "mp3"}, {"t.flac", "flac"}, {"t.ogg", "ogg"}, {"t.m4a", "ipod"}, {"t.wav", "wav"}};
  for (const auto& f : files) {
    const fs::path path = dir.path() / f.name;
    ASSERT_TRUE(encode_tone(path, f.format, tags)) << f.name;
    const TrackTags read = read_track_tags(path);
    EXPECT_EQ(read.title, "Tag Title") << f.name;
    EXPECT_EQ(read.artist, "Tag Artist") << f.name;
    EXPECT_EQ(read.album, "Tag Album") << f.name;
    EXPECT_EQ(read.genre, "Techno") << f.name;
    EXPECT_EQ(read.comment, "Tag Comment") << f.name;
    EXPECT_NEAR(read.duration_sec, 2.0, 0.1) << f.name;
    EXPECT_EQ(read.sample_rate, 44100u) << f.name;
  }

  // Untagged, unreadable or unnamed: the defaults, with the name as title.
  const fs::path bare = dir.path() / "Set.One.mp3";
  ASSERT_TRUE(encode_tone(bare, "mp3", "-map_metadata -1 -write_id3v2 0"));
  const TrackTags defaults = read_track_tags(bare);
  EXPECT_EQ(defaults.title, "Set.One");
  EXPECT_EQ(defaults.artist, "Unknown Artist");
  EXPECT_EQ(defaults.album, "");
  EXPECT_EQ(read_track_tags(dir.path() / "missing.flac").bitrate_kbps, 320u);
  EXPECT_EQ(default_track_title("/m/.hidden"), ".hidden");
  EXPECT_EQ(default_track_title("/m/noext"), "noext");
  EXPECT_EQ(default_track_title("/m/bad\xff.mp3"), "Untitled");
}

}  // namespace
}  // namespace qv::test
