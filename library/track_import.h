// Bringing audio files into `tracks`: the extension test, the folder walk, the lyrics sidecar,
// the full import (decode and analyse first), the quick import (tags and placeholders, analysed
// later) and the re-analysis of a stored track. Runs on import threads (blocking pool,
// background analysis, gig check); each call takes the library's lock for single statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/records/track_record.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// The file name's extension, ASCII lower-cased, is one of mp3, wav, aif, ogg, m4a, aac, flac,
// aiff, opus. A name whose only "." comes first (".mp3") has no extension.
bool is_supported_audio_extension(const std::filesystem::path& path);

// Appends every audio file under `folder` in listing order, depth-first, each sub-folder at
// its place in its parent's listing. Links are followed; a folder already walked (same device
// and inode) is not walked again, so a link cycle ends. Unreadable parts are skipped.
void scan_audio_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The file system can report on the path (links followed): it exists and can be reached.
bool file_system_reports(const std::filesystem::path& path);

// The path with its extension replaced by "lrc" (appended without one) when something exists
// there, else "".
std::string lyrics_sidecar_path(const std::filesystem::path& path);

// One file's import. Imported.flag: for the full import, "this call inserted the row"; for the
// quick import, "the track needs analysis".
struct ImportSkipped {};
struct ImportImported {
  TrackRecord track;
  bool flag = false;
};
struct ImportFailed {
  std::string message;  // the database's text
};
using ImportOutcome = std::variant<ImportSkipped, ImportImported, ImportFailed>;

struct AnalysisJob {
  int64_t track_id = 0;
  std::filesystem::path path;  // as imported
};

struct PathImportResult {
  std::vector<TrackRecord> tracks;
  std::vector<AnalysisJob> jobs;
};

// A path already stored answers its row untouched; otherwise the file is decoded and analysed
// (writing its waveform cache file) before its row is inserted. Undecodable: Skipped.
ImportOutcome library_import_track(TrackLibrary& library, const std::filesystem::path& path);

// Inserts a row from the tags and file facts with placeholder analysis values and an empty
// waveform path; its hash is SHA-256 of the path text followed by the size as 8 little-endian
// bytes until an analysis replaces it.
ImportOutcome library_import_track_quick(TrackLibrary& library, const std::filesystem::path& path);

// Full import of every audio file under the folder, one after another; answers how many rows
// this call inserted. Never fails.
uint64_t library_import_folder(TrackLibrary& library, const std::filesystem::path& folder);

// Quick import of the paths, folders expanded in place; the tracks in order (a path given
// twice answers twice) and a job for each that needs analysis. Never fails.
PathImportResult library_import_paths(TrackLibrary& library, std::span<const std::filesystem::path> paths);

// Leaves an analysed track (waveform file present, grid neither empty nor "[]") alone;
// otherwise decodes, analyses and stores the fourteen analysis columns. The error is the
// decoder's, the analysis' or the database's text.
Status library_reanalyze_track(TrackLibrary& library, int64_t track_id, const std::filesystem::path& path);

}  // namespace qv
