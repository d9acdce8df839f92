// Import on a real library with real files: the extension test, the folder walk (order, links,
// cycles), tags read back from files that ffmpeg wrote, the lyrics sidecar, full and quick
// import with their digests, re-analysis, the mark of a track without analysis, and the files
// that are refused (undecodable, not UTF-8 by name, out of memory). Test thread only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <fstream>
#include <random>
#include <variant>

#include "analysis/beatgrid_json.h"
#include "audio_files.h"
#include "common/json.h"
#include "common/sha256.h"
#include "library/gig_check.h"
#include "library/track_import.h"
#include "library/track_lookup.h"
#include "library/track_tags.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Where the paths lead (links resolved), below `root`, in their order.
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
  touch(root / "broken.wav");  // not decodable: no row, and reported

  const FolderImportResult first = library_import_folder(*library, root);
  EXPECT_EQ(first.inserted, 2u);
  ASSERT_EQ(first.failed.size(), 1u);
  EXPECT_EQ(first.failed[0].rfind((root / "broken.wav").string() + ": FFmpeg decode error: ", 0), 0u) << first.failed[0];
  const FolderImportResult again = library_import_folder(*library, root);
  EXPECT_EQ(again.inserted, 0u);
  EXPECT_EQ(again.known, 2u);
  EXPECT_EQ(again.failed, first.failed);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "2");
  EXPECT_EQ(scalar("SELECT lyrics_lrc_path FROM tracks WHERE file_path LIKE '%x.flac'"), (root / "x.lrc").string());
  EXPECT_EQ(scalar("SELECT lyrics_lrc_path FROM tracks WHERE file_path LIKE '%A.MP3'"), "");
  // The full import stores the analysis digest: SHA-256 of the path text alone.
  const std::string path = (root / "x.flac").string();
  EXPECT_EQ(scalar("SELECT file_hash_sha256 FROM tracks WHERE file_path = '" + path + "'"), *sha256_hex(path));
  EXPECT_NE(scalar("SELECT waveform_cache_path FROM tracks WHERE file_path = '" + path + "'"), "");
  EXPECT_EQ(library_import_folder(*library, dir.path() / "missing").inserted, 0u);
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
}

// A path given to an import that the program does not read is named among the refused with
// what it is: one that can hold no music whatever its name, and a regular file of a kind the
// program does not read (a WAV renamed .bin too: the name decides). A folder given instead
// passes its other files by quietly, as a folder scan does.
TEST_F(TrackImportTest, FilesGivenByPathThatThisProgramDoesNotReadAreRefusedByName) {
  const fs::path fifo = dir.path() / "stream.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.flac");
  touch(dir.path() / "notes.txt");
  write_tone_wav(dir.path() / "tone.bin", 0.5);
  write_tone_wav(dir.path() / "tone", 0.5);
  const fs::path folder = dir.path() / "set";
  fs::create_directory(folder);
  touch(folder / "cover.jpg");
  write_tone_wav(folder / "one.wav", 0.5);
  const std::string not_read = ": not an audio file Quorvane reads";
  const struct {
    fs::path path;
    std::string refusal;
  } cases[] = {
      {"/dev/zero", "/dev/zero: a device, not an audio file"},
      {dir.path() / "zero.flac", (dir.path() / "zero.flac").string() + ": a device, not an audio file"},
      {fifo, fifo.string() + ": a pipe, not an audio file"},
      {"/proc/self/environ", "/proc/self/environ: a file of the system's kernel, not an audio file"},
      {dir.path() / "notes.txt", (dir.path() / "notes.txt").string() + not_read},
      {"/etc/hostname", "/etc/hostname" + not_read},
      {dir.path() / "tone.bin", (dir.path() / "tone.bin").string() + not_read},
      {dir.path() / "tone", (dir.path() / "tone").string() + not_read},
  };
  std::vector<fs::path> paths{folder};
  std::vector<std::string> refusals;
  for (const auto& c : cases) {
    paths.push_back(c.path);
    refusals.push_back(c.refusal);
  }
  const PathImportResult result = library_import_paths(*library, paths);
  ASSERT_EQ(result.tracks.size(), 1u);
  EXPECT_EQ(result.tracks[0].file_path, (folder / "one.wav").string());
  EXPECT_TRUE(result.missing.empty());
  EXPECT_EQ(result.failed, refusals);
}

// Files that some demuxers accept but that hold no audio: zero bytes and text as FLAC, random
// bytes as MP3 decode to no frames; the rest fail to decode outright. The full and the quick
// import refuse each in the same words and store nothing: the quick import tries the audio
// before it writes a placeholder.
TEST_F(TrackImportTest, UndecodableFilesAreRefusedByNameByEveryImport) {
  const fs::path root = dir.path() / "junk";
  fs::create_directory(root);
  std::ofstream(root / "empty.flac").close();
  std::ofstream(root / "empty.mp3").close();
  {
    std::ofstream text(root / "notes.flac");
    for (int i = 0; i < 500; ++i) text << "Line " << i << " of a plain text file.\n";
    std::ofstream noise(root / "noise.mp3", std::ios::binary);
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) noise.put(static_cast<char>(rng()));
  }
  std::vector<fs::path> files;
  scan_audio_folder(root, files);
  ASSERT_EQ(files.size(), 4u);

  const FolderImportResult full = library_import_folder(*library, root);
  EXPECT_EQ(full.inserted, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "0");
  ASSERT_EQ(full.failed.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(full.failed[i].rfind(files[i].string() + ": ", 0), 0u) << full.failed[i];
  }

  const PathImportResult quick = library_import_paths(*library, files);
  EXPECT_TRUE(quick.tracks.empty());
  EXPECT_TRUE(quick.jobs.empty());
  EXPECT_EQ(quick.failed, full.failed);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "0");
}

// Libraries kept from before such files were refused hold quick-import placeholders for them
// (120 BPM, 8A, the tag's length). Their failed analysis takes those values away, a tempo and
// key typed over them stay, and the rows stay too (crates may hold them). Every import of the
// path reports the file as the scan does, and each start tries it again.
TEST_F(TrackImportTest, StoredPlaceholdersOfAnUndecodableFileLoseTheirMadeUpValues) {
  const fs::path old = dir.path() / "old";
  fs::create_directory(old);
  const fs::path broken = old / "Garbage Song.mp3";
  const fs::path typed = old / "Typed.mp3";
  for (const fs::path& file : {broken, typed}) std::ofstream(file) << std::string(4096, '\x5A');
  for (const fs::path& file : {broken, typed}) {
    sql("INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, title, artist, duration_sec, bpm, "
        "camelot_key, musical_key, key_index, grid_anchors_json, waveform_cache_path, date_added_unix) VALUES ('" +
        file.string() + "', 'h', 4096, '" + file.stem().string() + "', 'Broken Artist', 213.0, 120.0, '8A', 'Am', 0, "
        "'[]', '', 0)");
  }
  sql("UPDATE tracks SET bpm = 126.0, camelot_key = '5A' WHERE title = 'Typed'");
  const std::string values = "SELECT bpm || '|' || camelot_key || '|' || musical_key || '|' || key_index || '|' || "
                             "duration_sec FROM tracks WHERE title = ";

  for (int64_t id : {1, 2}) {
    const Status analysed = library_reanalyze_track(*library, id, id == 1 ? broken : typed);
    ASSERT_FALSE(analysed.ok());
    EXPECT_EQ(analysed.error().rfind((id == 1 ? broken : typed).string() + ": ", 0), 0u) << analysed.error();
  }
  EXPECT_EQ(scalar(values + "'Garbage Song'"), "0.0|||-1|0.0");
  EXPECT_EQ(scalar(values + "'Typed'"), "126.0|5A|Am|0|213.0");
  EXPECT_EQ(scalar("SELECT grid_anchors_json || waveform_cache_path FROM tracks WHERE id = 1"), "[]");

  const Status again = library_reanalyze_track(*library, 1, broken);
  ASSERT_FALSE(again.ok());
  for (const ImportOutcome& outcome : {library_import_track_quick(*library, broken), library_import_track(*library, broken)}) {
    ASSERT_TRUE(std::holds_alternative<ImportFailed>(outcome));
    EXPECT_EQ(std::get<ImportFailed>(outcome).message, again.error());
  }
  const FolderImportResult rescan = library_import_folder(*library, old);
  EXPECT_EQ(rescan.failed.size(), 2u);
  EXPECT_EQ(rescan.known, 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "2");
  EXPECT_EQ(library_unanalysed_jobs(*library)->size(), 2u);
  const Result<GigCrateReport> gig = verify_crate_for_gig_blocking(*library, std::nullopt, nullptr);
  ASSERT_TRUE(gig.ok());
  EXPECT_EQ(gig->total_tracks, 2u);
  EXPECT_EQ(gig->ready_tracks, 0u);
  EXPECT_EQ(gig->unanalyzed_fixed, 0u);
}

// The stored text must be the path itself: three Latin-1 names would all read "set\uFFFD.wav".
TEST_F(TrackImportTest, PathsThatAreNotUtf8AreRefusedByNameAndNeverMerged) {
  const fs::path root = dir.path() / "latin1";
  fs::create_directory(root);
  const std::vector<std::string> names{"set\xE9.wav", "set\xE8.wav", "set\xE0.wav"};
  for (const std::string& name : names) write_tone_wav(root / name, 0.2);
  write_tone_wav(root / "set\u00E9.wav", 0.2);  // the same name in UTF-8 is welcome

  EXPECT_EQ(printable_path(root / names[0]), (root / "set\\xE9.wav").string());
  EXPECT_EQ(printable_path("/m/a\nb\x7F.mp3"), "/m/a\\x0Ab\\x7F.mp3");
  for (const std::string& name : names) {
    const ImportOutcome outcome = library_import_track_quick(*library, root / name);
    ASSERT_TRUE(std::holds_alternative<ImportFailed>(outcome));
    EXPECT_EQ(std::get<ImportFailed>(outcome).message,
              printable_path(root / name) + ": File path is not valid UTF-8");
    EXPECT_TRUE(json::is_valid_utf8(std::get<ImportFailed>(outcome).message));
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "0");

  const FolderImportResult full = library_import_folder(*library, root);
  EXPECT_EQ(full.inserted, 1u);
  EXPECT_EQ(full.failed.size(), 3u);
  EXPECT_EQ(scalar("SELECT file_path FROM tracks"), (root / "set\u00E9.wav").string());
}

// A deck load gives a placeholder a waveform file without analysing it, so only the grid marks
// it; a zero duration marks values measured from no audio, as older imports stored them. A
// held tone, analysed, has no beat: its grid says so, and it is never queued again.
TEST_F(TrackImportTest, TracksWithoutAnalysisAreKnownQueuedAndFinishedByARescan) {
  const fs::path root = dir.path() / "set";
  fs::create_directory(root);
  for (const char* name : {"b.wav", "c.wav"}) write_tone_wav(root / name, 0.5);
  write_tone_wav(root / "a.wav", 3.0);  // long enough to be measured, not given the short grid
  const int64_t analysed = imported(library_import_track(*library, root / "a.wav")).id;
  const int64_t loaded = imported(library_import_track_quick(*library, root / "b.wav")).id;
  const int64_t from_nothing = imported(library_import_track(*library, root / "c.wav")).id;
  touch(dir.path() / "deck.qvwf");
  sql("UPDATE tracks SET waveform_cache_path = '" + (dir.path() / "deck.qvwf").string() + "' WHERE id = " +
      std::to_string(loaded));
  sql("UPDATE tracks SET duration_sec = 0.0 WHERE id = " + std::to_string(from_nothing));
  add_track(99);  // a placeholder whose file is not there: nothing to queue

  EXPECT_TRUE(std::get<ImportImported>(library_import_track_quick(*library, root / "b.wav")).flag);
  EXPECT_FALSE(std::get<ImportImported>(library_import_track_quick(*library, root / "a.wav")).flag);
  Result<std::vector<AnalysisJob>> jobs = library_unanalysed_jobs(*library);
  ASSERT_TRUE(jobs.ok()) << jobs.error();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].track_id, loaded);
  EXPECT_EQ((*jobs)[0].path, root / "b.wav");
  EXPECT_EQ((*jobs)[1].track_id, from_nothing);
  EXPECT_EQ(scalar("SELECT bpm || ' ' || grid_anchors_json FROM tracks WHERE id = " + std::to_string(analysed)),
            "0.0 " + std::string(kNoBeatGridJson));

  // A rescan adds nothing but analyses both.
  const FolderImportResult rescan = library_import_folder(*library, root);
  EXPECT_EQ(rescan.inserted, 0u);
  EXPECT_TRUE(rescan.failed.empty());
  EXPECT_TRUE(library_unanalysed_jobs(*library)->empty());
  EXPECT_EQ(scalar("SELECT file_hash_sha256 FROM tracks WHERE id = " + std::to_string(loaded)),
            *sha256_hex((root / "b.wav").string()));
}

TEST_F(TrackImportTest, TagTextsAreCutTo4KiBAtACharacterBoundary) {
  const fs::path file = dir.path() / "long.flac";
  ASSERT_TRUE(encode_tone(file, "flac"));
  std::string title = "a";
  for (int i = 0; i < 5'000'000; ++i) title += "\u00E9";  // 10 MB, two bytes a character
  {
    TagLib::FLAC::File flac(file.c_str());
    ASSERT_TRUE(flac.isValid());
    flac.xiphComment(true)->setTitle(TagLib::String(title, TagLib::String::UTF8));
    flac.xiphComment(true)->setAlbum(TagLib::String(std::string(3'000'000, 'b'), TagLib::String::UTF8));
    flac.xiphComment(true)->setArtist("Short");
    ASSERT_TRUE(flac.save());
  }
  const TrackTags tags = read_track_tags(file);
  EXPECT_EQ(tags.title, title.substr(0, 4095));  // a whole character does not fit in byte 4096
  EXPECT_EQ(tags.album, std::string(4096, 'b'));
  EXPECT_EQ(tags.artist, "Short");

  imported(library_import_track_quick(*library, file));
  EXPECT_EQ(scalar("SELECT length(CAST(title AS BLOB)) || '|' || length(CAST(album AS BLOB)) FROM tracks"),
            "4095|4096");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child process held to little more address space than it already uses, decoding a
// five-minute file runs out of memory: the import and the re-analysis fail for that file, and
// the process goes on to exit normally.
TEST_F(TrackImportTest, RunningOutOfMemoryFailsTheFileNotTheProgram) {
  const fs::path file = dir.path() / "long.wav";
  write_tone_wav(file, 300.0);
  const int64_t id = imported(library_import_track_quick(*library, file)).id;
  const auto held_to_little_memory = [&] {
    std::ifstream status("/proc/self/status");
    std::string line;
    long used_kb = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) used_kb = std::stol(line.substr(7));
    }
    const rlim_t limit = static_cast<rlim_t>(used_kb + 16 * 1024) * 1024;
    const rlimit address_space{limit, limit};
    ::setrlimit(RLIMIT_AS, &address_space);

    const ImportOutcome full = library_import_track(*library, file);
    const Status again = library_reanalyze_track(*library, id, file);
    const auto* failed = std::get_if<ImportFailed>(&full);
    std::fprintf(stderr, "%s\n%s\n", failed ? failed->message.c_str() : "imported", again.error().c_str());
    std::_Exit(failed != nullptr && !again.ok() ? 0 : 1);
  };
  EXPECT_EXIT(held_to_little_memory(), testing::ExitedWithCode(0), "long\\.wav: .*\n.*long\\.wav: ");
}
#endif

TEST_F(TrackImportTest, PathListExpandsFoldersInPlaceAndRepeatsDuplicates) {
  const fs::path folder = dir.path() / "set";
  fs::create_directory(folder);
  write_tone_wav(folder / "one.wav", 0.5);
  write_tone_wav(dir.path() / "two.wav", 0.5);
  const std::vector<fs::path> paths{dir.path() / "two.wav", folder, dir.path() / "two.wav", dir.path() / "none.wav",
                                    dir.path() / "two.wav" / "under a file.wav"};
  PathImportResult result = library_import_paths(*library, paths);
  EXPECT_EQ(result.missing, (std::vector<std::string>{(dir.path() / "none.wav").string(),
                                                      (dir.path() / "two.wav" / "under a file.wav").string()}));
  EXPECT_TRUE(result.failed.empty());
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

// A tempo or key typed in the tag editor is the DJ's: an analysis that lands after it (the
// track still queued, or analysed again once its waveform file went) writes everything else.
TEST_F(TrackImportTest, ATypedTempoOrKeyOutlivesEveryLaterAnalysis) {
  const fs::path reference_file = dir.path() / "reference.wav";
  write_tone_wav(reference_file, 1.0);
  const int64_t reference = imported(library_import_track_quick(*library, reference_file)).id;
  ASSERT_TRUE(library_reanalyze_track(*library, reference, reference_file).ok());
  const TrackRecord measured = *library_get_track(*library, reference);
  ASSERT_NE(measured.bpm, 123.5);
  ASSERT_NE(measured.camelot_key, "5A");

  const struct {
    const char* name;
    bool typed_bpm;
    bool typed_key;
    bool after_first_analysis;
  } cases[] = {
      {"tempo and key typed while queued", true, true, false},
      {"tempo alone typed while queued", true, false, false},
      {"key alone typed while queued", false, true, false},
      {"tempo and key typed after an analysis, then analysed again", true, true, true},
      {"title alone typed", false, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir.path() / ("typed" + std::to_string(++n) + ".wav");
    write_tone_wav(file, 1.0);
    const int64_t id = imported(library_import_track_quick(*library, file)).id;
    if (c.after_first_analysis) ASSERT_TRUE(library_reanalyze_track(*library, id, file).ok()) << c.name;
    std::optional<double> bpm;
    std::optional<std::string_view> key;
    if (c.typed_bpm) bpm = 123.5;
    if (c.typed_key) key = "5a";
    ASSERT_TRUE(library_update_track_metadata(*library, id, "Typed", "DJ", "", "", bpm, key).ok()) << c.name;
    if (c.after_first_analysis) sql("UPDATE tracks SET grid_anchors_json = '[]' WHERE id = " + std::to_string(id));
    ASSERT_TRUE(library_reanalyze_track(*library, id, file).ok()) << c.name;

    const TrackRecord track = *library_get_track(*library, id);
    EXPECT_EQ(track.bpm, c.typed_bpm ? 123.5 : measured.bpm) << c.name;
    EXPECT_EQ(track.camelot_key, c.typed_key ? "5A" : measured.camelot_key) << c.name;
    EXPECT_EQ(track.title, "Typed") << c.name;
    // The rest of the analysis landed.
    EXPECT_EQ(track.grid_anchors_json, measured.grid_anchors_json) << c.name;
    EXPECT_EQ(track.lufs_integrated, measured.lufs_integrated) << c.name;
    EXPECT_NE(track.waveform_cache_path, "") << c.name;
  }
  // A removed track takes its marks with it.
  sql("DELETE FROM tracks");
  EXPECT_EQ(scalar("SELECT count(*) FROM typed_tempo_key"), "0");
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

// A FLAC header stating 2^36 - 1 samples at 1 Hz: its length in milliseconds does not fit 32
// bits, and the tag reader wraps it to -2 147 483 648. No length is known then.
TEST(TrackTags, ALengthThatOverflowsTheContainerFieldsIsNoLength) {
  TempDir dir;
  std::vector<unsigned char> flac = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
  const uint64_t rate = 1, channels_less_one = 1, bits_less_one = 15, samples = 0xFFFFFFFFFull;
  const uint64_t packed = (rate << 44) | (channels_less_one << 41) | (bits_less_one << 36) | samples;
  for (int i = 7; i >= 0; --i) flac.push_back(static_cast<unsigned char>(packed >> (8 * i)));
  flac.resize(flac.size() + 16 + 200, 0);  // the digest, then frames that are not there
  const fs::path path = dir.path() / "crafted.flac";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flac.data()),
                                              static_cast<std::streamsize>(flac.size()));
  EXPECT_EQ(read_track_tags(path).duration_sec, 0.0);
}

}  // namespace
}  // namespace qv::test
