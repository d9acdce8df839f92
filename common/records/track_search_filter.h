// TrackSearchFilter: one request of the track search as the front end sends it, and its reader.
// Read on the thread of the command that receives it; nothing here keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_record.h"
#include "common/result.h"

namespace qv {

struct TrackSearchFilter {
  std::string query;                          // free text for the full-text index
  std::optional<int64_t> crate_id;            // restrict to a crate (a smart crate by its rules)
  bool stems_only = false;                    // only tracks with a stem cache file
  std::optional<double> bpm_min;              // inclusive
  std::optional<double> bpm_max;              // inclusive
  std::optional<std::string> camelot_key;     // compared upper-cased
  std::optional<std::string> master_camelot;  // reference key of the harmonic tier
  bool harmonic_only = false;                 // drop tier 0 and order by tier
  uint64_t limit = 0;                         // rows read from the database, before the tier filter
};

// Object form (query, stems_only, harmonic_only and limit required; the rest may be left out
// or null) or an array of exactly nine values in field order. Messages name
// "struct TrackSearchFilter".
Status read_value(json::Source source, const json::Value& v, TrackSearchFilter& out);

}  // namespace qv
