// Bringing audio files into `tracks`: the extension test, the folder walk, the lyrics sidecar,
// the full import (decode and analyse first), the quick import (tags and placeholders, analysed
// later) and the re-analysis of a stored track. Runs on import threads (blocking pool,
// background analysis, gig check); each call takes the library's lock for single statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/records/track_record.h"
#include "common/result.h"
#include "library/folder_walk.h"
#include "library/track_library.h"

namespace qv {

// The file name's extension, ASCII lower-cased, is one of mp3, wav, aif, ogg, m4a, aac, flac,
// aiff, opus. A name whose only "." comes first (".mp3") has no extension.
bool is_supported_audio_extension(const std::filesystem::path& path);

// The file system can report on the path (links followed): it exists and can be reached.
bool file_system_reports(const std::filesystem::path& path);

// The path with its extension replaced by "lrc" (appended without one) when something exists
// there, else "".
std::string lyrics_sidecar_path(const std::filesystem::path& path);

// Whether a row holds an analysis of its own. The quick import's placeholders carry the grid
// "[]", which only an analysis replaces (a deck load may give such a row a waveform file, so the
// waveform path is no mark); a zero duration is audio measured from nothing, as analyses of
// undecodable files stored before such files were refused. The quick digest says the same
// (it is never the analysis digest of the path) but cannot be tested in SQL. The tempo and key
// of a row without analysis are nobody's measure: no search condition on them selects it.
bool holds_analysis(std::string_view grid_anchors_json, double duration_sec);
inline constexpr const char* kHoldsNoAnalysisSql = "(grid_anchors_json IN ('', '[]') OR duration_sec <= 0)";

// Re-analysis has work to do: the row holds no analysis, or its waveform cache file is gone.
bool needs_analysis(const TrackRecord& track);

// One file's import. Imported.flag: for the full import, "this call inserted the row"; for the
// quick import, "the track needs analysis". Imported.known: the row was there before this call.
// Skipped, unreported: not an audio file, or not a regular file.
struct ImportSkipped {};
struct ImportImported {
  TrackRecord track;
  bool flag = false;
  bool known = false;
};
// A database step failed (its text), or the file itself was refused: a path that is not UTF-8,
// audio that does not decode, memory that ran out on it. A refusal names the file first.
struct ImportFailed {
  std::string message;
};
using ImportOutcome = std::variant<ImportSkipped, ImportImported, ImportFailed>;

struct AnalysisJob {
  int64_t track_id = 0;
  std::filesystem::path path;  // as imported
};

struct PathImportResult {
  std::vector<TrackRecord> tracks;
  uint64_t known = 0;  // of the tracks, those whose rows were already in the library
  std::vector<AnalysisJob> jobs;
  std::vector<std::string> failed;  // the message of each file that failed, in path order
  std::vector<std::string> missing;  // each given path with nothing at it, as printable_path writes it
  // Why the import stopped early (a folder past the walk's entry cap, or the library asked to
  // stop); empty when it went through every path. A folder past the cap imports nothing.
  std::string stopped;
};

struct FolderImportResult {
  uint64_t inserted = 0;
  uint64_t known = 0;  // files whose rows were already in the library
  std::vector<std::string> failed;
  std::string stopped;  // as in PathImportResult
};

// The path as text fit to show: bytes that are not UTF-8, and control characters, as \xNN.
std::string printable_path(const std::filesystem::path& path);

// A path already stored answers its row, analysed first when it holds no analysis (a rescan
// finishes what an ended background analysis left); otherwise the file is decoded and
// analysed (writing its waveform cache file) before its row is inserted. A file that does not
// decode to any audio, or whose path is not UTF-8, is refused.
ImportOutcome library_import_track(TrackLibrary& library, const std::filesystem::path& path);

// Inserts a row from the tags and file facts with placeholder analysis values and an empty
// waveform path; its hash is SHA-256 of the path text followed by the size as 8 little-endian
// bytes until an analysis replaces it. A path that is not UTF-8 is refused, and so is a file
// whose audio does not decode (decoded only as far as its first audio), with the full import's
// words and without a row. A stored row without analysis whose file does not decode is refused
// the same way; it stays, without its placeholders.
ImportOutcome library_import_track_quick(TrackLibrary& library, const std::filesystem::path& path);

// Full import of every audio file under the folder, one after another; answers how many rows
// this call inserted, how many files were already in the library, and the message of each file
// that failed. Never fails; stops when the library is asked to stop (see
// TrackLibrary::request_stop).
FolderImportResult library_import_folder(TrackLibrary& library, const std::filesystem::path& folder);

// Quick import of the paths, folders expanded in place; the tracks in order (a path given
// twice answers twice), a job for each that needs analysis, each file refused and each given
// path with nothing at it. A file given by path whose name is not of a supported kind is
// refused; a folder's other files are passed by, as a folder import passes them. Never fails.
PathImportResult library_import_paths(TrackLibrary& library, std::span<const std::filesystem::path> paths);

// Leaves an analysed track (see needs_analysis) alone; otherwise decodes, analyses and stores
// the fourteen analysis columns. A file that cannot be analysed keeps its row, but a row that
// still holds the quick import's placeholders loses them (tempo 0, no key, no length): nothing
// measured them. The error is the file's refusal or the database's text.
Status library_reanalyze_track(TrackLibrary& library, int64_t track_id, const std::filesystem::path& path);

// A job for every track whose file is present and that holds no analysis or has no waveform
// path, in id order: what an ended background analysis left undone.
Result<std::vector<AnalysisJob>> library_unanalysed_jobs(TrackLibrary& library);

}  // namespace qv
