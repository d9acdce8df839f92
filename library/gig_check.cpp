// A track is ready when its file is present, it holds an analysis of its own (holds_analysis:
// the grid text is not looked into further) and its waveform cache file is present.
#include "library/gig_check.h"

#include <chrono>
#include <thread>

#include "library/track_import.h"
#include "library/track_search.h"

namespace qv {
namespace {

// Sorts a crate's tracks, page by page, into missing, ready and needing analysis, and runs the
// import's reanalysis on the last group while the caller's thread waits. A failed page read ends
// the whole check with no report; a failed analysis leaves its track counted in total_tracks only.
constexpr auto kGovernorPoll = std::chrono::milliseconds(60);

// An empty function means no waiting; calling it would throw. There is no time limit while
// overload lasts.
void wait_while(const std::function<bool()>& engine_overloaded) {
  while (engine_overloaded && engine_overloaded()) std::this_thread::sleep_for(kGovernorPoll);
}

}  // namespace

Result<GigCrateReport> verify_crate_for_gig_blocking(TrackLibrary& library, std::optional<int64_t> crate_id,
                                                     const std::function<bool()>& engine_overloaded) {
  TrackSearchFilter filter;
  filter.crate_id = crate_id;
  filter.limit = kSearchRowCap;

  GigCrateReport report;
  int64_t after_id = 0;
  bool first_page = true;
  for (;;) {
    Result<std::vector<TrackRecord>> page =
        first_page ? library_search_tracks(library, filter)
                   : library_search_tracks_after(library, filter, after_id, kSearchRowCap);
    if (!page) return std::move(page).take_error();
    first_page = false;
    if (page->empty()) break;
    // The next page starts from the last id seen, not from a row offset, so rows changed by
    // repairs cannot shift it.
    after_id = page->back().id;
    report.total_tracks += page->size();

    for (const TrackRecord& track : *page) {
      if (!file_system_reports(track.file_path)) {
        report.missing_files.push_back(track.title + " \u2014 " + track.file_path);
        continue;
      }
      // Taken before the repair, since waveforms_generated counts only tracks that lacked the file
      // beforehand.
      const bool waveform_missing =
          track.waveform_cache_path.empty() || !file_system_reports(track.waveform_cache_path);
      if (!waveform_missing && holds_analysis(track.grid_anchors_json, track.duration_sec)) {
        ++report.ready_tracks;
        continue;
      }
      wait_while(engine_overloaded);
      if (!library_reanalyze_track(library, track.id, track.file_path)) continue;
      ++report.unanalyzed_fixed;
      ++report.ready_tracks;
      if (waveform_missing) ++report.waveforms_generated;
    }
  }
  return report;
}

}  // namespace qv
