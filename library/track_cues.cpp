// One statement for the cues of many tracks: the ids go in as a JSON array, and the rows come
// back in track then slot order, so they are handed out by walking the ids in the same order.
#include "library/track_cues.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "library/track_rows.h"

namespace qv {

Status attach_cues(TrackLibrary::Connection& conn, std::span<TrackRecord> tracks) {
  if (tracks.empty()) return {};
  static const std::string sql = "SELECT " + std::string(cue_columns) +
                                 " FROM cues_and_loops WHERE track_id IN (SELECT value FROM json_each(?1)) "
                                 "ORDER BY track_id ASC, slot_index ASC";
  std::vector<std::pair<int64_t, size_t>> order;  // (id, index in tracks), by id
  order.reserve(tracks.size());
  std::string ids = "[";
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].cues.clear();
    order.emplace_back(tracks[i].id, i);
    if (i > 0) ids += ',';
    ids += std::to_string(tracks[i].id);
  }
  ids += ']';
  std::sort(order.begin(), order.end());

  Result<Statement> stmt = conn.cached(sql);  // reset for its next user when dropped
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = stmt->bind(1, ids); !bound) return bound;
  size_t next = 0;
  for (;;) {
    Result<Statement::Step> step = stmt->step();
    if (!step) return std::move(step).take_error();
    if (*step == Statement::Step::Done) return {};
    Result<CueRecord> cue = cue_from_row(stmt->get());
    if (!cue) continue;  // a row that does not convert is left out, as in every list
    while (next < order.size() && order[next].first < cue->track_id) ++next;
    for (size_t k = next; k < order.size() && order[k].first == cue->track_id; ++k) {
      tracks[order[k].second].cues.push_back(*cue);
    }
  }
}

}  // namespace qv
