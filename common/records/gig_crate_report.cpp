// Writer of GigCrateReport.
#include "common/records/gig_crate_report.h"

namespace qv {

void serialize_gig_crate_report(const GigCrateReport& report, std::string& out) {
  json::Writer w(out);
  w.begin_object();
  w.field("total_tracks", report.total_tracks);
  w.field("ready_tracks", report.ready_tracks);
  // The array is opened by hand and filled in the report's order. With no missing file the key
  // still appears, as "missing_files":[], so readers can count on it.
  w.key("missing_files");
  w.begin_array();
  for (const std::string& entry : report.missing_files) w.string(entry);
  w.end_array();
  w.field("waveforms_generated", report.waveforms_generated);
  w.field("unanalyzed_fixed", report.unanalyzed_fixed);
  w.end_object();
}

}  // namespace qv
