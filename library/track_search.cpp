// The search builds its SQL from fixed fragments only; every value (match expression, crate
// id, smart-crate rules, tempo bounds, keys, limit) reaches SQLite as a bound parameter.
#include "library/track_search.h"

#include <algorithm>
#include <variant>

#include "analysis/camelot_key.h"
#include "common/json.h"
#include "library/text_normalise.h"
#include "library/track_cues.h"
#include "library/track_import.h"
#include "library/track_rows.h"

namespace qv {
namespace {

using Bound = std::variant<int64_t, double, std::string>;

struct Query {
  std::string sql;
  std::vector<std::string> conditions;
  std::vector<Bound> values;  // in the order of their "?" in the finished text
  bool reads_tempo = false;  // a condition on the tempo
  bool reads_key = false;    // a condition on the key

  void add(std::string condition, Bound value) {
    conditions.push_back(std::move(condition));
    values.push_back(std::move(value));
  }
  // Tempo and key conditions select only rows whose tempo or key was measured.
  void add_tempo(std::string condition, Bound value) {
    add(std::move(condition), std::move(value));
    reads_tempo = true;
  }
  void add_key(std::string condition, Bound value) {
    add(std::move(condition), std::move(value));
    reads_key = true;
  }
  // A placeholder tempo or key (a track waiting for its analysis, or one whose file never
  // decoded) is no value to select by; nor is the 0 of a track without a beat, or the empty key
  // of one without pitched content, which no bound or rule may reach (a bpm_max alone would).
  void add_measured_only() {
    if (reads_tempo) conditions.push_back("t.bpm > 0");
    if (reads_key) conditions.push_back("t.camelot_key != ''");
    if (reads_tempo || reads_key) conditions.push_back(std::string("NOT ") + kHoldsNoAnalysisSql);
  }
};

const std::string& prefixed_track_columns() {
  static const std::string columns = [] {
    std::string out;
    std::string_view rest = track_columns;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      while (name.starts_with(' ')) name.remove_prefix(1);
      if (!out.empty()) out += ", ";
      out += "t.";
      out += name;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return out;
  }();
  return columns;
}

struct CrateRow {
  bool smart = false;
  std::string rules;
};

// The crate's kind and rules; nothing when the row is missing or unreadable, which makes the
// crate a plain one (and a missing crate has no members).
std::optional<CrateRow> read_crate(sqlite3* db, int64_t crate_id) {
  Result<Statement> stmt = Statement::prepare(db, "SELECT is_smart_crate, smart_rules_json FROM crates WHERE id = ?1");
  if (!stmt || !stmt->bind(1, crate_id)) return std::nullopt;
  Result<Statement::Step> step = stmt->step();
  if (!step || *step != Statement::Step::Row) return std::nullopt;
  sqlite3_stmt* row = stmt->get();
  if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || sqlite3_column_type(row, 1) != SQLITE_TEXT) return std::nullopt;
  CrateRow crate;
  crate.smart = sqlite3_column_int64(row, 0) == 1;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
  crate.rules.assign(text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, 1)));
  return crate;
}

// A smart crate's rules: bpm_min, bpm_max (numbers) and camelot (text, compared as stored).
// Rules that are not a JSON object, and values of another type, add nothing.
void add_smart_rules(Query& q, const std::string& rules_text) {
  Result<json::Value> rules = json::parse(rules_text);
  if (!rules || !rules->is_object()) return;
  if (const json::Value* v = rules->find("bpm_min"); v && v->is_number()) q.add_tempo("t.bpm >= ?", v->as_double());
  if (const json::Value* v = rules->find("bpm_max"); v && v->is_number()) q.add_tempo("t.bpm <= ?", v->as_double());
  if (const json::Value* v = rules->find("camelot"); v && v->is_string()) {
    q.add_key("t.camelot_key = ?", v->as_string());
  }
}

Status bind_values(Statement& stmt, const std::vector<Bound>& values) {
  int index = 0;
  for (const Bound& value : values) {
    Status bound = std::visit([&](const auto& v) { return stmt.bind(++index, v); }, value);
    if (!bound) return bound;
  }
  return {};
}

}  // namespace

uint8_t harmonic_match_tier(std::string_view track_key, std::string_view reference_key) {
  const std::optional<CamelotKey> track = parse_camelot_key(track_key);
  const std::optional<CamelotKey> reference = parse_camelot_key(reference_key);
  if (!track || !reference) return 0;
  const int steps = ((track->number - reference->number) % 12 + 12) % 12;
  if (track->letter == reference->letter) {
    if (steps == 0) return 1;
    if (steps == 1 || steps == 11) return 2;
    if (steps == 2 || steps == 7) return 4;
    return 0;
  }
  return steps == 0 ? 3 : 0;
}

void sort_tracks_by_harmonic_tier(std::vector<TrackRecord>& tracks) {
  std::stable_sort(tracks.begin(), tracks.end(), [](const TrackRecord& a, const TrackRecord& b) {
    return a.harmonic_match_tier < b.harmonic_match_tier;
  });
}

std::string fts_match_expression(std::string_view query) {
  std::string expression;
  for (std::string_view word : split_white_space(query)) {
    std::string kept;
    for (char c : word) {
      if (c != '"') kept += c;
    }
    if (kept.empty()) continue;
    if (!expression.empty()) expression += ' ';
    expression += '"';
    expression += kept;
    expression += "\"*";
  }
  return expression;
}

namespace {

Result<std::vector<TrackRecord>> search(TrackLibrary& library, const TrackSearchFilter& filter,
                                        std::optional<int64_t> after_id, uint64_t requested_limit,
                                        size_t answer_budget) {
  TrackLibrary::Connection conn = library.lock();
  const int64_t limit = static_cast<int64_t>(std::clamp<uint64_t>(requested_limit, 1, kSearchRowCap));

  Query q;
  q.sql = "SELECT " + prefixed_track_columns() + " FROM tracks t ";
  const std::string match = fts_match_expression(filter.query);
  if (!match.empty()) {
    q.sql += "JOIN fts_tracks f ON f.rowid = t.id ";
    q.add("fts_tracks MATCH ?", match);
  }
  if (filter.crate_id) {
    const std::optional<CrateRow> crate = read_crate(conn.db(), *filter.crate_id);
    if (crate && crate->smart) {
      add_smart_rules(q, crate->rules);
    } else {
      q.add("t.id IN (SELECT track_id FROM crate_tracks WHERE crate_id = ?)", *filter.crate_id);
    }
  }
  if (filter.stems_only) q.conditions.push_back("t.stem_cache_path != ''");
  if (filter.bpm_min) q.add_tempo("t.bpm >= ?", *filter.bpm_min);
  if (filter.bpm_max) q.add_tempo("t.bpm <= ?", *filter.bpm_max);
  if (filter.camelot_key && !filter.camelot_key->empty()) {
    q.add_key("UPPER(t.camelot_key) = ?", to_upper_unicode(*filter.camelot_key));
  }
  q.add_measured_only();
  if (after_id) q.add("t.id > ?", *after_id);
  if (!q.conditions.empty()) {
    q.sql += "WHERE ";
    for (size_t i = 0; i < q.conditions.size(); ++i) {
      if (i > 0) q.sql += " AND ";
      q.sql += q.conditions[i];
    }
    q.sql += ' ';
  }
  // The same order either way (f.rowid is t.id); named on the full-text side, FTS5 hands its
  // matches over in rowid order and the limit ends the scan, instead of every match being
  // sorted first.
  q.sql += match.empty() ? "ORDER BY t.id ASC LIMIT ?" : "ORDER BY f.rowid ASC LIMIT ?";
  q.values.emplace_back(limit);

  Result<Statement> stmt = Statement::prepare(conn.db(), q.sql);
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = bind_values(*stmt, q.values); !bound) return std::move(bound).take_error();
  // The tier is set as each row is read, so that rows a harmonic search drops are neither kept
  // nor counted against the answer's budget.
  const bool drop_unrelated = filter.master_camelot && filter.harmonic_only;
  TrackAnswerBudget budget(answer_budget);
  std::vector<TrackRecord> tracks;
  for (;;) {
    Result<Statement::Step> step = stmt->step();
    if (!step) return std::move(step).take_error();
    if (*step == Statement::Step::Done) break;
    Result<TrackRecord> track = track_from_row(stmt->get());
    if (!track) continue;
    if (filter.master_camelot && holds_analysis(track->grid_anchors_json, track->duration_sec)) {
      track->harmonic_match_tier = harmonic_match_tier(track->camelot_key, *filter.master_camelot);
    }
    if (drop_unrelated && track->harmonic_match_tier == 0) continue;
    if (!budget.count(*track)) return make_error(answer_too_large_message);
    tracks.push_back(std::move(track).value());
  }
  if (drop_unrelated) sort_tracks_by_harmonic_tier(tracks);
  // Only for the rows that stay.
  if (Status cues = attach_cues(conn, tracks); !cues) return std::move(cues).take_error();
  for (const TrackRecord& track : tracks) {
    if (!budget.count_cues(track.cues)) return make_error(answer_too_large_message);
  }
  return tracks;
}

}  // namespace

Result<std::vector<TrackRecord>> library_search_tracks(TrackLibrary& library, const TrackSearchFilter& filter,
                                                       size_t answer_budget) {
  return search(library, filter, std::nullopt, filter.limit, answer_budget);
}

Result<std::vector<TrackRecord>> library_search_tracks_after(TrackLibrary& library, const TrackSearchFilter& filter,
                                                             int64_t after_id, uint64_t page_size) {
  return search(library, filter, after_id, page_size, kNoAnswerBudget);
}

}  // namespace qv
