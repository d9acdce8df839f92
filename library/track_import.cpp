// Import work. Decoding, analysis, tag reading and file-system checks run without the
// library's lock; the lock covers single statements (the existence query; an insert together
// with its last_insert_rowid). A second import of the same path racing this one fails at the
// insert on the unique file_path and is dropped like any failed file. Each file's work is one
// unit: what goes wrong on it, memory running out included, refuses that file alone.
#include "library/track_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "analysis/audio_decoder.h"
#include "analysis/file_hash.h"
#include "analysis/track_analysis.h"
#include "common/disk_full.h"
#include "common/json.h"
#include "common/little_endian.h"
#include "common/sha256.h"
#include "library/row_reader.h"
#include "library/track_lookup.h"
#include "library/track_tags.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 9> kSupportedExtensions{"mp3", "wav", "aif", "ogg", "m4a",
                                                                "aac", "flac", "aiff", "opus"};

constexpr const char* kInsertColumns =
    "INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, title, artist, album, genre, comment, "
    "duration_sec, sample_rate, channels, bitrate_kbps, bpm, camelot_key, musical_key, key_index, energy_level, "
    "lufs_integrated, autogain_db, first_beat_frame, grid_anchors_json, phrases_json, waveform_cache_path, "
    "lyrics_lrc_path, date_added_unix) ";
constexpr const char* kFullValues =
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,2,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24)";
// The placeholders of a track that still needs analysis; the empty waveform path marks it.
constexpr const char* kQuickValues =
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,2,?11,120.0,'8A','Am',0,5,-14.0,0.0,0,'[]','[]','',?12,?13)";

// The stored text must be the path itself: a lossy text would name a file that does not exist,
// and distinct names that differ only in their invalid bytes would meet in one row.
constexpr const char* kPathNotUtf8 = "File path is not valid UTF-8";
// A decode that yields no frames (an empty or foreign file some demuxers accept) measured
// nothing; its analysis would be the defaults dressed as values.
constexpr const char* kNoAudio = "No audio could be decoded";
constexpr const char* kOutOfMemory = "Out of memory";
// A file named by path whose name is none of the audio kinds the decoder is given: the user chose
// it, so passing it by in silence would read as an import that worked.
constexpr const char* kNotReadAudio = "not an audio file Quorvane reads";

// A file's refusal, its path first; a full disk says so instead of blaming the file.
std::string refusal(const fs::path& path, std::string_view reason) {
  if (disk_full_message(reason)) return disk_full_refusal(printable_path(path));
  return printable_path(path) + ": " + std::string(reason);
}

ImportFailed failed_on(const fs::path& path, std::string_view error) { return ImportFailed{refusal(path, error)}; }

// Why a path given to an import is no audio file whatever its name: a device, a pipe or socket
// (reading one would never end, or take what another program waits for), or a file of the
// kernel's (/proc/self/environ). Nothing for a file that may hold audio.
std::optional<std::string_view> not_a_music_file(const fs::path& path, const struct stat& info) {
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device, not an audio file";
  if (S_ISFIFO(info.st_mode)) return "a pipe, not an audio file";
  if (S_ISSOCK(info.st_mode)) return "a socket, not an audio file";
  if (kernel_file(path)) return "a file of the system's kernel, not an audio file";
  return std::nullopt;
}

// Runs one file's work; memory running out on it (a huge stream or tag) refuses that file alone.
template <class Work>
auto per_file(const fs::path& path, Work&& work) -> decltype(work()) {
  using Answer = decltype(work());
  try {
    return work();
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_same_v<Answer, Status>) {
      return make_error(refusal(path, kOutOfMemory));
    } else {
      return ImportFailed{refusal(path, kOutOfMemory)};
    }
  }
}

int64_t now_unix() {
  const std::time_t now = std::time(nullptr);
  return now > 0 ? static_cast<int64_t>(now) : 0;
}

int64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// stat() with links followed; nothing when the entry cannot be reached.
std::optional<struct stat> stat_followed(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// No entry at all is at the path (a link to nothing included), unlike one that cannot be reached.
bool nothing_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The row id of a stored path; any failure counts as not found.
std::optional<int64_t> find_track_id(TrackLibrary& library, const std::string& path_text) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = conn.cached("SELECT id FROM tracks WHERE file_path = ?1");
  if (!stmt || !stmt->bind(1, path_text)) return std::nullopt;
  Result<Statement::Step> step = stmt->step();
  if (!step || *step != Statement::Step::Row || sqlite3_column_type(stmt->get(), 0) != SQLITE_INTEGER) {
    return std::nullopt;
  }
  return sqlite3_column_int64(stmt->get(), 0);
}

// Inserts with `values`, binding ?1.. in order, and answers the new row id taken under the
// same lock.
template <class... Values>
Result<int64_t> insert_track(TrackLibrary& library, const char* values_sql, const Values&... values) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = conn.cached(std::string(kInsertColumns) + values_sql);
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = stmt->bind_all(values...); !bound) return std::move(bound).take_error();
  if (Status ran = stmt->run(); !ran) return std::move(ran).take_error();
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.db()));
}

ImportOutcome read_back(TrackLibrary& library, const fs::path& path, int64_t id, bool flag) {
  Result<TrackRecord> track = library_get_track(library, id);
  if (!track) return failed_on(path, track.error());
  return ImportImported{std::move(track).value(), flag};
}

// SHA-256 over the path text's bytes and then the size as 8 little-endian bytes.
std::string quick_digest(const std::string& path_text, int64_t size) {
  std::string bytes = path_text;
  std::array<uint8_t, 8> size_bytes{};
  store_le<uint64_t>(size_bytes.data(), static_cast<uint64_t>(size));
  bytes.append(reinterpret_cast<const char*>(size_bytes.data()), size_bytes.size());
  Result<std::string> digest = sha256_hex(bytes);
  return digest ? std::move(digest).value() : std::string();
}

// Why a decode measured nothing: it failed, or gave no audio at all.
std::optional<std::string> undecoded_reason(const Result<Ref<DecodedAudio>>& audio) {
  if (!audio) return audio.error();
  if ((*audio)->frames == 0 || (*audio)->sample_rate == 0) return std::string(kNoAudio);
  return std::nullopt;
}

Status refuse_undecoded(const fs::path& path, const Result<Ref<DecodedAudio>>& audio) {
  if (std::optional<std::string> reason = undecoded_reason(audio)) return make_error(refusal(path, *reason));
  return {};
}

// Whether the file decodes, read only as far as its first audio; refused in the words the
// full import would use.
Status check_decodes(const fs::path& path) { return refuse_undecoded(path, decode_audio_start(path)); }

// The analysis, or why there is none in the words of the step that failed (the file not
// named: the import and the re-analysis each say it their way).
Result<AnalysisResult> decode_and_analyse(TrackLibrary& library, const fs::path& path) {
  Result<Ref<DecodedAudio>> audio = decode_audio_file(path);
  if (std::optional<std::string> reason = undecoded_reason(audio)) return make_error(std::move(*reason));
  return analyze_track(**audio, path_text(path), library.waveform_dir());
}

bool analysis_missing(std::string_view grid, double duration_sec, std::string_view waveform_path) {
  return !holds_analysis(grid, duration_sec) || waveform_path.empty() || !file_system_reports(fs::path(waveform_path));
}

// Whether the stored row has work for re-analysis; a row that cannot be read has.
bool row_needs_analysis(TrackLibrary& library, int64_t track_id) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt =
      conn.cached("SELECT waveform_cache_path, grid_anchors_json, duration_sec FROM tracks WHERE id=?1");
  if (!stmt || !stmt->bind(1, track_id)) return true;
  Result<Statement::Step> step = stmt->step();
  if (!step || *step != Statement::Step::Row) return true;
  std::string waveform, grid;
  double duration_sec = 0.0;
  RowReader row(stmt->get());
  if (!row.text(0, waveform) || !row.text(1, grid) || !row.real(2, duration_sec)) return true;
  return analysis_missing(grid, duration_sec, waveform);
}

// A row whose file could not be analysed keeps no tempo, key or length that nothing measured:
// the quick import's placeholders become the values of a track without them. Values a DJ typed
// differ from the placeholders, or are marked as typed, and stay.
void forget_placeholders(TrackLibrary& library, int64_t track_id) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = conn.cached(
      "UPDATE tracks SET bpm = 0.0, camelot_key = '', musical_key = '', key_index = -1, duration_sec = 0.0 "
      "WHERE id = ?1 AND grid_anchors_json IN ('', '[]') AND bpm = 120.0 AND camelot_key = '8A' "
      "AND musical_key = 'Am' AND key_index = 0 AND id NOT IN (SELECT track_id FROM typed_tempo_key)");
  // A failure leaves the placeholders, which no search condition reads (see kHoldsNoAnalysisSql).
  if (stmt && stmt->bind(1, track_id)) (void)stmt->run();
}

Status reanalyze(TrackLibrary& library, int64_t track_id, const fs::path& path) {
  if (!row_needs_analysis(library, track_id)) return {};
  Result<AnalysisResult> analysis = decode_and_analyse(library, path);
  if (!analysis) {
    forget_placeholders(library, track_id);
    // The track stays in the library: only its analysis could not be kept.
    if (disk_full_message(analysis.error())) {
      return make_error(std::string(kDiskFullText) + ": the analysis of " + printable_path(path) + " could not be saved");
    }
    return make_error(refusal(path, analysis.error()));
  }

  const AnalysisResult& a = *analysis;
  TrackLibrary::Connection conn = library.lock();
  // A tempo or key the DJ typed, before this analysis began or while it ran, stays: the mark is
  // read in the same statement that writes, so no typing can fall between the two.
  Result<Statement> stmt = conn.cached(
      "UPDATE tracks SET file_hash_sha256=?1, duration_sec=?2, sample_rate=?3, "
      "bpm = CASE WHEN t.bpm_typed THEN bpm ELSE ?4 END, "
      "camelot_key = CASE WHEN t.key_typed THEN camelot_key ELSE ?5 END, "
      "musical_key = CASE WHEN t.key_typed THEN musical_key ELSE ?6 END, "
      "key_index = CASE WHEN t.key_typed THEN key_index ELSE ?7 END, "
      "energy_level=?8, lufs_integrated=?9, autogain_db=?10, first_beat_frame=?11, "
      "grid_anchors_json=?12, phrases_json=?13, waveform_cache_path=?14 "
      "FROM (SELECT coalesce(max(bpm_typed), 0) AS bpm_typed, coalesce(max(key_typed), 0) AS key_typed "
      "FROM typed_tempo_key WHERE track_id=?15) AS t WHERE tracks.id=?15");
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = stmt->bind_all(a.file_hash_sha256, a.duration_sec, static_cast<int64_t>(a.sample_rate), a.bpm,
                                    a.camelot_key, a.musical_key, a.key_index, a.energy_level,
                                    static_cast<double>(a.lufs_integrated), static_cast<double>(a.autogain_db),
                                    static_cast<int64_t>(a.first_beat_frame), a.grid_anchors_json, a.phrases_json,
                                    a.waveform_cache_path, track_id);
      !bound) {
    return bound;
  }
  if (Status stored = stmt->run(); !stored) {
    if (disk_full_message(stored.error())) {
      return make_error(std::string(kDiskFullText) + ": the analysis of " + printable_path(path) + " could not be saved");
    }
    return stored;
  }
  return {};
}

// A stored path answers its row; one that an ended background analysis left without analysis
// is analysed first, so that a rescan finishes the work.
ImportOutcome rescan_stored(TrackLibrary& library, int64_t id, const fs::path& path) {
  Result<TrackRecord> track = library_get_track(library, id);
  if (!track) return failed_on(path, track.error());
  if (!needs_analysis(*track)) return ImportImported{std::move(track).value(), false};
  // Its refusal names the file already.
  if (Status analysed = reanalyze(library, id, path); !analysed) return ImportFailed{analysed.error()};
  return read_back(library, path, id, false);
}

ImportOutcome import_full(TrackLibrary& library, const fs::path& path) {
  if (!json::is_valid_utf8(path.native())) return ImportFailed{refusal(path, kPathNotUtf8)};
  const std::string text = path_text(path);
  if (std::optional<int64_t> id = find_track_id(library, text)) return rescan_stored(library, *id, path);

  Result<AnalysisResult> analysis = decode_and_analyse(library, path);
  if (!analysis) return failed_on(path, analysis.error());
  const int64_t added = now_unix();
  const TrackTags tags = read_track_tags(path);
  const std::string lyrics = lyrics_sidecar_path(path);

  const AnalysisResult& a = *analysis;
  Result<int64_t> id = insert_track(
      library, kFullValues, text, a.file_hash_sha256, file_size_or_zero(path), tags.title, tags.artist, tags.album,
      tags.genre, tags.comment, a.duration_sec, static_cast<int64_t>(a.sample_rate),
      static_cast<int64_t>(tags.bitrate_kbps), a.bpm, a.camelot_key, a.musical_key, a.key_index, a.energy_level,
      static_cast<double>(a.lufs_integrated), static_cast<double>(a.autogain_db),
      static_cast<int64_t>(a.first_beat_frame), a.grid_anchors_json, a.phrases_json, a.waveform_cache_path, lyrics,
      added);
  if (!id) return failed_on(path, id.error());
  return read_back(library, path, *id, true);
}

ImportOutcome import_quick(TrackLibrary& library, const fs::path& path) {
  if (!is_supported_audio_extension(path)) return ImportSkipped{};
  const std::optional<struct stat> info = stat_followed(path);
  if (!info || !S_ISREG(info->st_mode)) return ImportSkipped{};
  if (!json::is_valid_utf8(path.native())) return ImportFailed{refusal(path, kPathNotUtf8)};

  const std::string text = path_text(path);
  if (std::optional<int64_t> id = find_track_id(library, text)) {
    Result<TrackRecord> track = library_get_track(library, *id);
    if (!track) return failed_on(path, track.error());
    // A row without analysis may hold a file that never decoded, stored before such files were
    // refused: it is reported as the full import would report it (the row stays where it is).
    if (!holds_analysis(track->grid_anchors_json, track->duration_sec)) {
      if (Status decodes = check_decodes(path); !decodes) {
        forget_placeholders(library, *id);
        return ImportFailed{decodes.error()};
      }
    }
    const bool needs = needs_analysis(*track);
    return ImportImported{std::move(track).value(), needs, true};
  }
  // Only audio gets a row: a placeholder for a file that cannot be decoded would wait for an
  // analysis that never comes, its made-up tempo and key in every filter meanwhile.
  if (Status decodes = check_decodes(path); !decodes) return ImportFailed{decodes.error()};

  const TrackTags tags = read_track_tags(path);
  const int64_t size = file_size_or_zero(path);
  const std::string digest = quick_digest(text, size);
  const int64_t added = now_unix();
  const std::string lyrics = lyrics_sidecar_path(path);

  Result<int64_t> id = insert_track(library, kQuickValues, text, digest, size, tags.title, tags.artist, tags.album,
                                    tags.genre, tags.comment, tags.duration_sec, static_cast<int64_t>(tags.sample_rate),
                                    static_cast<int64_t>(tags.bitrate_kbps), lyrics, added);
  if (!id) return failed_on(path, id.error());
  return read_back(library, path, *id, true);
}

}  // namespace

bool is_supported_audio_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), ext) != kSupportedExtensions.end();
}

bool file_system_reports(const fs::path& path) { return stat_followed(path).has_value(); }

std::string lyrics_sidecar_path(const fs::path& path) {
  fs::path sidecar = path;
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    sidecar += ".lrc";
  } else {
    sidecar.replace_filename(name.substr(0, dot) + ".lrc");
  }
  if (!stat_followed(sidecar)) return {};
  return path_text(sidecar);
}

ImportOutcome library_import_track(TrackLibrary& library, const fs::path& path) {
  return per_file(path, [&] { return import_full(library, path); });
}

ImportOutcome library_import_track_quick(TrackLibrary& library, const fs::path& path) {
  return per_file(path, [&] { return import_quick(library, path); });
}

FolderImportResult library_import_folder(TrackLibrary& library, const fs::path& folder) {
  std::vector<fs::path> files;
  FolderImportResult result;
  const FolderWalkLimits limits{kMaxFolderWalkEntries, &library.stop_flag()};
  if (const FolderWalkEnd end = scan_audio_folder(folder, files, limits); end != FolderWalkEnd::Complete) {
    result.stopped = folder_walk_message(end, folder, limits);
    return result;
  }
  for (const fs::path& file : files) {
    if (library.stop_requested()) {
      result.stopped = folder_walk_message(FolderWalkEnd::Stopped, folder, limits);
      break;
    }
    ImportOutcome outcome = library_import_track(library, file);
    if (auto* failed = std::get_if<ImportFailed>(&outcome)) result.failed.push_back(std::move(failed->message));
    if (const auto* imported = std::get_if<ImportImported>(&outcome)) ++(imported->flag ? result.inserted : result.known);
  }
  return result;
}

PathImportResult library_import_paths(TrackLibrary& library, std::span<const fs::path> paths) {
  std::vector<fs::path> expanded;
  PathImportResult result;
  const FolderWalkLimits limits{kMaxFolderWalkEntries, &library.stop_flag()};
  for (const fs::path& path : paths) {
    const std::optional<struct stat> info = stat_followed(path);
    if (!info && nothing_at(path)) {
      result.missing.push_back(printable_path(path));
    } else if (!info) {
      // Something is there that this user cannot reach.
      result.failed.push_back(refusal(path, std::strerror(errno)));
    } else if (S_ISDIR(info->st_mode)) {
      if (const FolderWalkEnd end = scan_audio_folder(path, expanded, limits); end != FolderWalkEnd::Complete) {
        result.stopped = folder_walk_message(end, path, limits);
        return result;
      }
    } else if (const std::optional<std::string_view> why = not_a_music_file(path, *info)) {
      result.failed.push_back(refusal(path, *why));
    } else if (!is_supported_audio_extension(path)) {
      result.failed.push_back(refusal(path, kNotReadAudio));
    } else {
      expanded.push_back(path);
    }
  }
  for (const fs::path& path : expanded) {
    if (library.stop_requested()) {
      result.stopped = folder_walk_message(FolderWalkEnd::Stopped, path, limits);
      break;
    }
    ImportOutcome outcome = library_import_track_quick(library, path);
    if (auto* failed = std::get_if<ImportFailed>(&outcome)) result.failed.push_back(std::move(failed->message));
    auto* imported = std::get_if<ImportImported>(&outcome);
    if (!imported) continue;
    if (imported->flag) result.jobs.push_back(AnalysisJob{imported->track.id, path});
    if (imported->known) ++result.known;
    result.tracks.push_back(std::move(imported->track));
  }
  return result;
}

Status library_reanalyze_track(TrackLibrary& library, int64_t track_id, const fs::path& path) {
  return per_file(path, [&] { return reanalyze(library, track_id, path); });
}

Result<std::vector<AnalysisJob>> library_unanalysed_jobs(TrackLibrary& library) {
  std::vector<AnalysisJob> jobs;
  {
    TrackLibrary::Connection conn = library.lock();
    Result<Statement> stmt = Statement::prepare(
        conn.db(), std::string("SELECT id, file_path FROM tracks WHERE ") + kHoldsNoAnalysisSql +
                       " OR waveform_cache_path = '' ORDER BY id");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      Result<Statement::Step> step = stmt->step();
      if (!step) return std::move(step).take_error();
      if (*step == Statement::Step::Done) break;
      AnalysisJob job;
      std::string path;
      RowReader row(stmt->get());
      if (!row.int64(0, job.track_id) || !row.text(1, path)) return make_error(row.error());
      job.path = std::move(path);
      jobs.push_back(std::move(job));
    }
  }
  // A file that is not there (a drive not plugged in) cannot be analysed; queued at every start,
  // it would only hold up the imports queued behind it.
  std::erase_if(jobs, [](const AnalysisJob& job) { return !file_system_reports(job.path); });
  return jobs;
}

bool holds_analysis(std::string_view grid_anchors_json, double duration_sec) {
  return !grid_anchors_json.empty() && grid_anchors_json != "[]" && duration_sec > 0.0;
}

bool needs_analysis(const TrackRecord& track) {
  return analysis_missing(track.grid_anchors_json, track.duration_sec, track.waveform_cache_path);
}

std::string printable_path(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The shortest valid sequence from here is one whole character; none is an invalid byte.
    size_t length = 0;
    for (size_t n = 1; n <= 4 && i + n <= bytes.size() && length == 0; ++n) {
      if (json::is_valid_utf8(std::string_view(bytes).substr(i, n))) length = n;
    }
    if (length == 0 || c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      ++i;
      continue;
    }
    out.append(bytes, i, length);
    i += length;
  }
  return out;
}

}  // namespace qv
