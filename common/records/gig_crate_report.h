// GigCrateReport: the answer of the gig check, and its compact JSON writer. Built on the
// blocking pool thread that runs the check and written there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

namespace qv {

struct GigCrateReport {
  uint64_t total_tracks = 0;               // tracks examined
  uint64_t ready_tracks = 0;               // present and analysed (also by this check)
  std::vector<std::string> missing_files;  // "{title} — {path}", in track order
  uint64_t waveforms_generated = 0;        // analysed here with the waveform file missing before
  uint64_t unanalyzed_fixed = 0;           // analysed successfully here
};

// Its five keys in field order, no other.
void serialize_gig_crate_report(const GigCrateReport& report, std::string& out);

}  // namespace qv
