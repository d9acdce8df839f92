// Starter pack seeding. The four tracks are synthesised, written, analysed and given their stem
// caches at once, each on a thread of its own ("quorvane-starter-pack-{n}"); the start-up thread
// stores them one by one, in table order, so the rows, their ids and the progress steps are
// those of a sequential seeding.
#include "app/starter_pack.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/beatgrid_json.h"
#include "analysis/file_hash.h"
#include "analysis/track_analysis.h"
#include "app/init_progress_report.h"
#include "common/atomic_file.h"
#include "common/thread_name.h"
#include "common/wav_header.h"
#include "library/crates.h"
#include "library/hot_cues.h"
#include "library/sqlite_statement.h"
#include "stems/stem_cache_room.h"

namespace qv {
namespace {

// LRC text, written unchanged to the track's lyrics file. The lines are eight beats apart at the
// track's tempo: 8 * 60 / 128 = 3.75 seconds here. A change of bpm in kStarterPack needs new
// times.
constexpr std::string_view kLyricsCybernetic =
    "[00:00.00]Quorvane live system ready\n"
    "[00:03.75]Feel the sub bass drop in the neon dark\n"
    "[00:07.50]Cybernetic horizon rising up\n"
    "[00:11.25]Lock the beat and ride the groove\n"
    "[00:15.00]Hands up in the booth tonight\n"
    "[00:18.75]Switch the stems and let the vocal fly\n"
    "[00:22.50]Drop the kick back on the one\n"
    "[00:26.25]Cybernetic horizon never stops\n";
// Eight beats at 126 BPM last 3.8095 seconds; the times are multiples of the rounded 3.81.
constexpr std::string_view kLyricsNeon =
    "[00:00.00]Midnight groove locked in phase\n"
    "[00:03.81]Rolling tech bassline under city lights\n"
    "[00:07.62]Isolate the vocal cut the low\n"
    "[00:11.43]Bring the hi-hat crisp into the mix\n"
    "[00:15.24]Neon reflections across the floor\n"
    "[00:19.05]Hold the loop and double time\n"
    "[00:22.86]Drop it clean on bar thirty-two\n";
constexpr std::string_view kLyricsSubterranean =
    "[00:00.00]Deep beneath the club floor\n"
    "[00:03.75]Subterranean pulse at 128\n"
    "[00:07.50]Filter sweep rising through the room\n"
    "[00:11.25]Harmonic shift from 8A to 9A\n"
    "[00:15.00]Four-deck power locked in sync\n";
// Eight beats at 96 BPM last exactly 5 seconds.
constexpr std::string_view kLyricsConcrete =
    "[00:00.00]Ninety-six BPM on the steel wheels\n"
    "[00:05.00]Boom-bap snare crack crisp and raw\n"
    "[00:10.00]Scratch the vocal stem back and forth\n"
    "[00:15.00]Concrete turntable flip in effect\n";

// The position in this table decides a track's progress step, its energy level and its place in
// the demo crate. The slug is the stem of the audio and lyrics file names, and
// restore_starter_files finds rows by those paths, so a renamed slug no longer matches rows that
// are already stored.
constexpr std::array<StarterTrackRecipe, kStarterTrackCount> kStarterPack = {{
    {"cybernetic_horizon", "Cybernetic Horizon", "Quorvane Collective", "Progressive House", "8A", "Am",
     kLyricsCybernetic, 128.0, 0, 110.0f},
    {"neon_midnight_groove", "Neon Midnight Groove", "Vesk & The Machines", "Tech House", "8A", "Am", kLyricsNeon,
     126.0, 0, 110.0f},
    {"subterranean_bassline", "Subterranean Bassline", "Veroze Radevu", "Melodic Techno", "9A", "Em",
     kLyricsSubterranean, 128.0, 2, 82.41f},
    {"concrete_turntable_flip", "Concrete Turntable Flip", "DJ Dovar & RedUri", "Hip-Hop / Open Format", "5A", "Cm",
     kLyricsConcrete, 96.0, 6, 65.41f},
}};

struct DemoCrate {
  std::string_view name;
  std::string_view color_hex;
  bool is_smart;
  std::string_view rules_json;
};
// The first entry has to stay the plain crate: seed_starter_pack keeps the id of index 0 and links
// every stored starter track to it. The smart ones carry their rules as JSON and get no links
// here.
constexpr std::array<DemoCrate, 3> kDemoCrates = {{
    {"Quorvane Demo Set", "#00E5FF", false, "{}"},
    {"Peak Hour 126-130 BPM", "#FF2A85", true, R"({"bpm_min":126,"bpm_max":130})"},
    {"Harmonic 8A (A Minor)", "#10B981", true, R"({"camelot":"8A"})"},
}};

// A hot cue given to each stored starter track. Its place is in beats from the start of the track,
// so one table serves every tempo; starter_cue_frame turns it into frames.
struct DemoCue {
  int32_t slot;
  std::string_view label;
  std::string_view color_hex;
  double beats;
};
constexpr std::array<DemoCue, 4> kDemoCues = {{
    {0, "Intro", "#00E5FF", 0.0},
    {1, "Vocal In", "#22C55E", 4.0},
    {2, "Main Drop", "#F59E0B", 16.0},
    {3, "Mix Out", "#EC4899", 48.0},
}};

constexpr std::string_view kStarterAlbum = "Quorvane Factory Pack";
// The escaped bytes are the UTF-8 form of a bullet. The space after them matters: a hex escape
// runs on through any hex digits that follow it.
constexpr std::string_view kStarterComment = "Stems Ready \xE2\x80\xA2 LRC Lyrics";

// The literals are channels 2, bitrate 1411, first beat frame 0 and rating 5. 16-bit stereo at
// 44100 Hz gives 44100 * 32 / 1000 = 1411.2 kbps. The 23 numbered parameters are filled by
// position in insert_starter_track, so a column added here needs its value at the same place
// there.
constexpr std::string_view kInsertStarterTrack =
    "INSERT INTO tracks (file_path, file_hash_sha256, file_size_bytes, title, artist, album, genre, comment, "
    "duration_sec, sample_rate, channels, bitrate_kbps, bpm, camelot_key, musical_key, key_index, energy_level, "
    "lufs_integrated, autogain_db, first_beat_frame, grid_anchors_json, phrases_json, waveform_cache_path, "
    "stem_cache_path, lyrics_lrc_path, rating, date_added_unix) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 2, 1411, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 0, ?18, ?19, "
    "?20, ?21, ?22, 5, ?23)";

// A system clock set before 1970 gives 0 instead of a negative date.
int64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

int16_t pcm16(float sample) {
  // NaN fails both range tests and then the comparison with itself, so it becomes silence. The
  // scale is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383 after truncation.
  const float clamped = sample >= 1.0f ? 1.0f : (sample <= -1.0f ? -1.0f : (sample == sample ? sample : 0.0f));
  // Within ±32767 after the clamp above, so the conversion truncates without overflow.
  return static_cast<int16_t>(clamped * 32767.0f);
}

// Every value of one track row besides the four literals of the statement.
struct StarterRow {
  std::string file_path;
  std::string file_hash;
  int64_t file_size_bytes;
  // The row owns neither the recipe nor the analysis; both have to outlive the insert.
  // seed_starter_pack points them at the static table and at its own local track.
  const StarterTrackRecipe* recipe;
  const AnalysisResult* analysis;
  int32_t energy_level;
  std::string grid_json;
  std::string stem_cache_path;
  std::string lyrics_path;
  int64_t date_added;
};

// Stores one row and answers its id, which the cues and the crate link then refer to.
Result<int64_t> insert_starter_track(TrackLibrary& library, const StarterRow& row) {
  // Held until the row id is read: SQLite keeps the last id per connection, so another insert on
  // this connection in between would change the answer.
  auto conn = library.lock();
  Result<Statement> stmt = Statement::prepare(conn.db(), kInsertStarterTrack);
  if (!stmt) return std::move(stmt).take_error();
  const StarterTrackRecipe& recipe = *row.recipe;
  const AnalysisResult& analysis = *row.analysis;
  Status bound = stmt->bind_all(
      row.file_path, row.file_hash, row.file_size_bytes, recipe.title, recipe.artist, kStarterAlbum, recipe.genre,
      kStarterComment, analysis.duration_sec, static_cast<int64_t>(analysis.sample_rate), recipe.bpm, recipe.camelot_key,
      recipe.musical_key, static_cast<int64_t>(recipe.key_index), row.energy_level,
      static_cast<double>(analysis.lufs_integrated), static_cast<double>(analysis.autogain_db), row.grid_json,
      analysis.phrases_json, analysis.waveform_cache_path, row.stem_cache_path, row.lyrics_path, row.date_added);
  if (!bound) return std::move(bound).take_error();
  if (Status ran = stmt->run(); !ran) return std::move(ran).take_error();
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.db()));
}

// Whether a row names the starter track's audio file, and one its lyrics file.
struct StarterFilesNamed {
  bool wav = false;
  bool lrc = false;
};
Result<StarterFilesNamed> starter_files_named(TrackLibrary& library, const std::string& wav, const std::string& lrc) {
  auto conn = library.lock();
  // An aggregate without GROUP BY gives one row even when nothing matches. SUM is then NULL, which
  // COALESCE turns into 0, so a path that no row names answers false for both files. A NULL lyrics
  // path adds nothing to the sum.
  Result<Statement> stmt = Statement::prepare(
      conn.db(), "SELECT COUNT(*), COALESCE(SUM(lyrics_lrc_path = ?2), 0) FROM tracks WHERE file_path = ?1");
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = stmt->bind_all(wav, lrc); !bound) return std::move(bound).take_error();
  Result<Statement::Step> step = stmt->step();
  if (!step) return std::move(step).take_error();
  if (*step != Statement::Step::Row) return StarterFilesNamed{};
  return StarterFilesNamed{sqlite3_column_int64(stmt->get(), 0) > 0, sqlite3_column_int64(stmt->get(), 1) > 0};
}

// The crate link is decoration: a failure leaves the track outside the demo crate.
void link_to_demo_crate(TrackLibrary& library, int64_t crate_id, int64_t track_id, int64_t sort_order) {
  auto conn = library.lock();
  (void)execute(conn.db(), "INSERT OR IGNORE INTO crate_tracks(crate_id, track_id, sort_order) VALUES (?1, ?2, ?3)",
                crate_id, track_id, sort_order);
}

// What a preparation makes of one row before the start-up thread stores it.
struct PreparedTrack {
  Status wav_written;  // a track whose audio file could not be written whole gets no row
  std::string wav_text;
  std::string lrc_text;  // empty when the lyrics file could not be written
  int64_t wav_size = 0;
  uint32_t sample_rate = 0;
  // Holds an error until the analysis has run. A track whose audio file failed keeps this text,
  // which is why the seeding looks at `wav_written` first.
  Result<AnalysisResult> analysis = make_error("not analysed");
  std::string stem_text;  // empty when no stem cache file was written
};

// Seeding and restoring both build the path here. The text stored in the row and the text searched
// for later have to be identical, or a missing file would not be recognised as a starter track's.
std::filesystem::path starter_wav_path(const StarterTrackRecipe& recipe, const std::filesystem::path& demo_dir) {
  return demo_dir / (std::string(recipe.slug) + ".wav");
}
std::filesystem::path starter_lrc_path(const StarterTrackRecipe& recipe, const std::filesystem::path& demo_dir) {
  return demo_dir / (std::string(recipe.slug) + ".lrc");
}

// A preparation thread. Each file is written whole (temporary name, sync, rename) or not at
// all, and the row names only files that were: on a nearly full disk a track is left out rather
// than stored pointing at nothing. Without its stem cache the deck separates the mix when it loads.
PreparedTrack prepare_starter_track(const StarterTrackRecipe& recipe, const std::filesystem::path& demo_dir,
                                    const std::filesystem::path& waveform_dir,
                                    const std::filesystem::path& stems_folder) {
  const StarterAudio audio = synthesize_demo_tracks(recipe);
  const std::filesystem::path wav_path = starter_wav_path(recipe, demo_dir);
  const std::filesystem::path lrc_path = starter_lrc_path(recipe, demo_dir);
  PreparedTrack track;
  const std::vector<uint8_t> wav = pcm16_wav_bytes(*audio.mix);
  // The audio file comes first because the row stands or falls with it: on failure nothing further
  // is made for this track.
  track.wav_written = write_file_atomic(wav_path, wav);
  if (!track.wav_written) return track;
  track.wav_text = path_text(wav_path);
  track.wav_size = static_cast<int64_t>(wav.size());
  if (write_file_atomic(lrc_path, recipe.lyrics_lrc)) track.lrc_text = path_text(lrc_path);
  track.sample_rate = audio.mix->sample_rate;
  track.analysis = analyze_track(*audio.mix, track.wav_text, waveform_dir);
  if (!track.analysis) return track;
  // The stem cache is named after the audio's hash, so it can only be written once the analysis
  // has succeeded.
  const std::filesystem::path stem_path = stems_folder / (track.analysis->file_hash_sha256 + ".qvstem");
  const StemCacheWrite stems = write_stem_cache_within_limits(stem_path, *audio.stems, StemCacheLimits{});
  if (!stems.path.empty()) track.stem_text = path_text(stems.path);
  return track;
}

// The four preparations, started at once. The threads are the seeding's own, joined before it
// answers: the start-up thread may outlive the application and its blocking pool (a program
// ended during its first start), so no work of it may wait in that pool.
class PreparedPack {
 public:
  // Starts every preparation without waiting for any. The recipe is captured by reference because
  // the table is static; the folders are copied into the task, which therefore does not touch the
  // library from its thread.
  PreparedPack(const TrackLibrary& library, const std::filesystem::path& stems_folder) {
    for (size_t i = 0; i < kStarterPack.size(); ++i) {
      std::packaged_task<PreparedTrack()> task(
          [&recipe = kStarterPack[i], demo = library.demo_tracks_dir(), waveforms = library.waveform_dir(),
           stems = stems_folder] { return prepare_starter_track(recipe, demo, waveforms, stems); });
      // The future has to be taken before the task is moved away on the next line; a moved-from
      // task has no state left to give one.
      tracks_[i] = task.get_future();
      // Shared ownership lets the thread's function hold the task, which cannot be copied, and
      // leaves it at hand for `inline_` when the thread does not start.
      auto shared = std::make_shared<std::packaged_task<PreparedTrack()>>(std::move(task));
      // A thread that cannot start leaves its track to the start-up thread, in take().
      if (!start_named_thread(threads_[i], "quorvane-starter-pack-" + std::to_string(i), [shared] { (*shared)(); })) {
        inline_[i] = std::move(shared);
      }
    }
  }
  // Waits for all preparations still running, also when the seeding returns early with an error.
  // Destroying a std::thread that is still joinable would terminate the program.
  ~PreparedPack() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  PreparedPack(const PreparedPack&) = delete;
  PreparedPack& operator=(const PreparedPack&) = delete;

  // Row i once it is ready; an exception of its preparation comes out here.
  PreparedTrack take(size_t i) {
    // Without a thread the task runs here, on the caller's; otherwise get() blocks until the
    // thread is done. The result is moved out of the future, so each row can be taken only once.
    if (inline_[i]) (*inline_[i])();
    return tracks_[i].get();
  }

 private:
  std::array<std::future<PreparedTrack>, kStarterTrackCount> tracks_;
  // Null where the thread started; otherwise the task that take() has to run.
  std::array<std::shared_ptr<std::packaged_task<PreparedTrack()>>, kStarterTrackCount> inline_;
  std::array<std::thread, kStarterTrackCount> threads_;
};

}  // namespace

std::span<const StarterTrackRecipe, kStarterTrackCount> starter_pack_table() { return kStarterPack; }

uint64_t starter_cue_frame(double beats, uint32_t sample_rate, double bpm) {
  const double frames_per_beat = static_cast<double>(sample_rate) * 60.0 / bpm;
  const double rounded = std::round(beats * frames_per_beat);
  if (!(rounded > 0.0)) return 0;  // negative or NaN
  // As a double this literal is 2^64, so whatever passes the test fits a uint64_t. Converting a
  // larger value, or the infinity that a bpm of 0 produces, would be undefined behaviour.
  if (rounded >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(rounded);
}

// Builds the complete file in memory: the header, then left and right samples interleaved. Both
// channels must hold at least `frames` samples.
std::vector<uint8_t> pcm16_wav_bytes(const DecodedAudio& audio) {
  // Two channels of two bytes each make 4 bytes a frame, so one second at 44100 Hz takes 176400
  // bytes.
  const uint64_t data_bytes = audio.frames * 4;
  const auto header = pcm_wav_header(audio.sample_rate, 2, 16, data_bytes);
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(kWavHeaderBytes + data_bytes);
  // Taken after the resize, which may move the buffer.
  uint8_t* out = bytes.data() + kWavHeaderBytes;
  for (uint64_t i = 0; i < audio.frames; ++i) {
    store_le<int16_t>(out, pcm16(audio.left[i]));
    store_le<int16_t>(out + 2, pcm16(audio.right[i]));
    out += 4;
  }
  return bytes;
}

// Creates the crates, starts all preparations, then stores the tracks in table order. An audio
// file that cannot be written costs only its own track; a failed analysis or a database error on a
// crate, track or cue ends the seeding with that error.
Status seed_starter_pack(const AppHandle& app, TrackLibrary& library, const std::filesystem::path& stems_folder) {
  // Read once, so all starter tracks carry the same date.
  const int64_t date_added = unix_seconds_now();

  int64_t demo_crate_id = 0;
  for (size_t c = 0; c < kDemoCrates.size(); ++c) {
    const DemoCrate& crate = kDemoCrates[c];
    Result<int64_t> id = library_insert_crate(library, crate.name, crate.color_hex, crate.is_smart, crate.rules_json);
    if (!id) return std::move(id).take_error();
    if (c == 0) demo_crate_id = *id;
  }

  // Created after the crates, so an error there returns before any thread has started. From here
  // on every return waits for the threads in the destructor.
  PreparedPack pack(library, stems_folder);
  for (size_t i = 0; i < kStarterPack.size(); ++i) {
    const StarterTrackRecipe& recipe = kStarterPack[i];
    // The steps are 25, 31, 37 and 43.
    set_library_init_progress(app, static_cast<uint8_t>(25 + 6 * i),
                              "Preparing starter pack (" + std::to_string(i + 1) + "/" +
                                  std::to_string(kStarterPack.size()) + "): " + std::string(recipe.title) + "...");
    PreparedTrack track = pack.take(i);
    if (!track.wav_written) {
      std::fprintf(stderr, "[Quorvane] The starter track %s was left out: %s\n", std::string(recipe.title).c_str(),
                   track.wav_written.error().c_str());
      continue;
    }
    if (!track.analysis) return std::move(track.analysis).take_error();

    // The energy level runs 8, 7, 6 and then 8 again. The pointer to the analysis stays valid
    // because `track` lives to the end of this pass of the loop.
    StarterRow row{track.wav_text,
                   track.analysis->file_hash_sha256,
                   track.wav_size,
                   &recipe,
                   &*track.analysis,
                   static_cast<int32_t>(8 - (i % 3)),
                   serialize_grid_anchor(GridAnchor{0, 0, recipe.bpm}),
                   track.stem_text,
                   track.lrc_text,
                   date_added};
    Result<int64_t> track_id = insert_starter_track(library, row);
    if (!track_id) return std::move(track_id).take_error();

    for (const DemoCue& cue : kDemoCues) {
      // Uses the recipe's tempo, not one found by the analysis, so the cues agree with the bpm
      // stored in the row.
      const uint64_t frame = starter_cue_frame(cue.beats, track.sample_rate, recipe.bpm);
      Status upserted = library_upsert_cue(library, *track_id, cue.slot, "hotcue", static_cast<int64_t>(frame), 0,
                                           cue.label, cue.color_hex);
      if (!upserted) return upserted;
    }
    // The table index is the sort order, so a track left out leaves a gap and the others keep
    // their places.
    link_to_demo_crate(library, demo_crate_id, *track_id, static_cast<int64_t>(i));
  }
  return {};
}

// Writes again only those files that a library row still names and that are gone from the disk; a
// starter track removed from the library does not come back. The first failed query or write ends
// the work.
Status restore_starter_files(TrackLibrary& library) {
  for (const StarterTrackRecipe& recipe : kStarterPack) {
    const std::filesystem::path wav_path = starter_wav_path(recipe, library.demo_tracks_dir());
    const std::filesystem::path lrc_path = starter_lrc_path(recipe, library.demo_tracks_dir());
    Result<StarterFilesNamed> named = starter_files_named(library, path_text(wav_path), path_text(lrc_path));
    if (!named) return std::move(named).take_error();
    std::error_code ec;
    // With the error code the check does not throw: a path that cannot be examined counts as
    // missing and is written again.
    if (named->wav && !std::filesystem::is_regular_file(wav_path, ec)) {
      // The row is left as it is, so its stored hash and size describe the new file only if the
      // synthesis yields the same bytes as at seeding. Keep that in mind when changing the
      // synthesis or pcm16.
      const StarterAudio audio = synthesize_demo_tracks(recipe);
      if (Status written = write_file_atomic(wav_path, pcm16_wav_bytes(*audio.mix)); !written) return written;
    }
    if (named->lrc && !std::filesystem::is_regular_file(lrc_path, ec)) {
      if (Status written = write_file_atomic(lrc_path, recipe.lyrics_lrc); !written) return written;
    }
  }
  return {};
}

}  // namespace qv
