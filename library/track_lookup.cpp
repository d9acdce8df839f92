// Track lookup and metadata updates. A write and the read-back that follows it take the lock
// separately, so other users may run in between.
#include "library/track_lookup.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "common/float_util.h"
#include "library/text_normalise.h"
#include "library/track_cues.h"
#include "library/transaction.h"

namespace qv {
namespace {

enum class Miss { None, Skippable, Fatal };

const std::string& track_by_id_sql() {
  static const std::string sql = "SELECT " + std::string(track_columns) + " FROM tracks WHERE id = ?1";
  return sql;
}

// One track without its cues on a locked connection. `miss` tells a missing or unreadable row
// (which a list leaves out) from a failure of the database itself.
Result<TrackRecord> read_track_row(TrackLibrary::Connection& conn, int64_t track_id, Miss& miss) {
  miss = Miss::Fatal;
  Result<Statement> track_stmt = conn.cached(track_by_id_sql());
  if (!track_stmt) return std::move(track_stmt).take_error();
  if (Status s = track_stmt->bind(1, track_id); !s) return std::move(s).take_error();
  Result<Statement::Step> step = track_stmt->step();
  if (!step) return std::move(step).take_error();
  if (*step == Statement::Step::Done) {
    miss = Miss::Skippable;
    return make_error(no_rows_message);
  }
  Result<TrackRecord> track = track_from_row(track_stmt->get());
  miss = track ? Miss::None : Miss::Skippable;
  return track;
}

Status set_path(TrackLibrary& library, const char* sql, int64_t track_id, std::string_view path) {
  TrackLibrary::Connection conn = library.lock();
  return execute(conn.db(), sql, path, track_id);
}

}  // namespace

Result<TrackRecord> library_get_track(TrackLibrary& library, int64_t track_id) {
  TrackLibrary::Connection conn = library.lock();
  Miss miss = Miss::None;
  Result<TrackRecord> track = read_track_row(conn, track_id, miss);
  if (!track) return track;
  if (Status cues = attach_cues(conn, std::span(&*track, 1)); !cues) return std::move(cues).take_error();
  return track;
}

Result<TrackLookup> library_get_tracks_by_ids(TrackLibrary& library, std::span<const int64_t> track_ids,
                                              size_t answer_budget) {
  // Each distinct id once, with how often the list names it: a repeated id costs one read and
  // one record, whatever the answer makes of it.
  std::unordered_map<int64_t, uint32_t> distinct_of_id;
  std::vector<int64_t> distinct;
  std::vector<uint32_t> times;
  std::vector<uint32_t> distinct_at;  // per position of the ids
  distinct_at.reserve(track_ids.size());
  for (const int64_t id : track_ids) {
    auto [it, added] = distinct_of_id.try_emplace(id, static_cast<uint32_t>(distinct.size()));
    if (added) {
      distinct.push_back(id);
      times.push_back(0);
    }
    ++times[it->second];
    distinct_at.push_back(it->second);
  }

  constexpr uint32_t kMissing = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> track_of_distinct(distinct.size(), kMissing);
  TrackAnswerBudget budget(answer_budget);
  TrackLookup found;
  // A batch of tracks and their cues per lock, so a long list does not keep other users waiting.
  constexpr size_t kBatch = 64;
  for (size_t first = 0; first < distinct.size(); first += kBatch) {
    const size_t end = std::min(first + kBatch, distinct.size());
    TrackLibrary::Connection conn = library.lock();
    // One read transaction for the batch: a snapshot, and one file lock instead of one a row.
    Result<Transaction> reading = Transaction::begin(conn.db());
    if (!reading) return std::move(reading).take_error();
    const size_t batch_start = found.tracks.size();
    for (size_t d = first; d < end; ++d) {
      Miss miss = Miss::None;
      Result<TrackRecord> track = read_track_row(conn, distinct[d], miss);
      if (track) {
        track_of_distinct[d] = static_cast<uint32_t>(found.tracks.size());
        found.tracks.push_back(std::move(track).value());
      } else if (miss == Miss::Fatal) {
        return std::move(track).take_error();
      }
    }
    if (Status cues = attach_cues(conn, std::span(found.tracks).subspan(batch_start)); !cues) {
      return std::move(cues).take_error();
    }
    for (size_t d = first; d < end; ++d) {
      if (track_of_distinct[d] == kMissing) continue;
      if (!budget.count(found.tracks[track_of_distinct[d]], times[d])) return make_error(answer_too_large_message);
    }
  }

  found.order.reserve(track_ids.size());
  for (const uint32_t d : distinct_at) {
    if (track_of_distinct[d] != kMissing) found.order.push_back(track_of_distinct[d]);
  }
  return found;
}

Result<TrackRecord> library_update_track_metadata(TrackLibrary& library, int64_t track_id,
                                               std::string_view title, std::string_view artist,
                                               std::string_view album, std::string_view genre,
                                               std::optional<double> bpm,
                                               std::optional<std::string_view> camelot_key) {
  // 0 is the tempo of a track without a beat, kept as it is; any other tempo is held to what a
  // track can have.
  std::optional<double> stored_bpm;
  if (bpm) stored_bpm = *bpm == 0.0 ? 0.0 : clamp_nan(*bpm, 20.0, 300.0);
  std::optional<std::string> key;
  if (camelot_key) key = to_upper_unicode(trim_white_space(*camelot_key));
  {
    TrackLibrary::Connection conn = library.lock();
    // The tempo and the mark that it was typed land together or not at all.
    Result<Transaction> txn = Transaction::begin(conn.db());
    if (!txn) return std::move(txn).take_error();
    Status updated = execute(conn.db(),
                             "UPDATE tracks SET title = ?1, artist = ?2, album = ?3, genre = ?4, "
                             "bpm = COALESCE(?5, bpm), camelot_key = COALESCE(?6, camelot_key) WHERE id = ?7",
                             trim_white_space(title), trim_white_space(artist), trim_white_space(album),
                             trim_white_space(genre), stored_bpm, key, track_id);
    if (!updated) return std::move(updated).take_error();
    // Kept for good once typed: only a later typing changes it, never an analysis.
    if (stored_bpm || key) {
      Status marked = execute(conn.db(),
                              "INSERT INTO typed_tempo_key(track_id, bpm_typed, key_typed) "
                              "SELECT id, ?1, ?2 FROM tracks WHERE id = ?3 "
                              "ON CONFLICT(track_id) DO UPDATE SET bpm_typed = max(bpm_typed, excluded.bpm_typed), "
                              "key_typed = max(key_typed, excluded.key_typed)",
                              static_cast<int64_t>(stored_bpm.has_value()), static_cast<int64_t>(key.has_value()),
                              track_id);
      if (!marked) return std::move(marked).take_error();
    }
    if (Status committed = txn->commit(); !committed) return std::move(committed).take_error();
  }
  return library_get_track(library, track_id);
}

Status library_set_waveform_cache_path(TrackLibrary& library, int64_t track_id, std::string_view path) {
  return set_path(library, "UPDATE tracks SET waveform_cache_path = ?1 WHERE id = ?2", track_id, path);
}

Status library_set_stem_cache_path(TrackLibrary& library, int64_t track_id, std::string_view path) {
  return set_path(library, "UPDATE tracks SET stem_cache_path = ?1 WHERE id = ?2", track_id, path);
}

Result<int64_t> library_track_count(TrackLibrary& library) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = Statement::prepare(conn.db(), "SELECT COUNT(*) FROM tracks");
  if (!stmt) return std::move(stmt).take_error();
  Result<Statement::Step> step = stmt->step();
  if (!step) return std::move(step).take_error();
  if (*step == Statement::Step::Done) return make_error(no_rows_message);
  return static_cast<int64_t>(sqlite3_column_int64(stmt->get(), 0));
}

}  // namespace qv
