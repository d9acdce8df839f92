// The analysis threads keep shared references to the library and the governor flag for their
// whole life; nothing joins them and nothing stops them early.
#include "app/background_analysis.h"

#include <chrono>
#include <thread>

#include "common/thread_name.h"

namespace qv {
namespace {

constexpr auto kGovernorPoll = std::chrono::milliseconds(60);
constexpr auto kPauseAfterJob = std::chrono::milliseconds(25);

}  // namespace

void background_analysis_thread(const AppHandle& app, const EngineFlag& dsp_governor, TrackLibrary& library,
                                const std::vector<AnalysisJob>& jobs) {
  for (const AnalysisJob& job : jobs) {
    while (flag_set(dsp_governor)) std::this_thread::sleep_for(kGovernorPoll);
    (void)library_reanalyze_track(library, job.track_id, job.path);  // the track keeps its placeholders
    std::this_thread::sleep_for(kPauseAfterJob);
  }
  app.emit(kLibraryUpdatedEvent, "null");
}

bool start_background_analysis(const std::string& thread_name, AppHandle app, EngineFlag dsp_governor,
                               std::shared_ptr<TrackLibrary> library, std::vector<AnalysisJob> jobs) {
  std::thread thread;
  const bool started = start_named_thread(
      thread, thread_name,
      [app = std::move(app), dsp_governor = std::move(dsp_governor), library = std::move(library),
       jobs = std::move(jobs)] { background_analysis_thread(app, dsp_governor, *library, jobs); });
  if (started) thread.detach();
  return started;
}

std::vector<TrackRecord> import_and_analyze_in_background(const AppHandle& app, const AudioRezore& engine,
                                                          const std::shared_ptr<TrackLibrary>& library,
                                                          std::span<const std::filesystem::path> paths) {
  PathImportResult imported = library_import_paths(*library, paths);
  if (!imported.jobs.empty()) {
    (void)start_background_analysis(kImportAnalysisThread, app, engine.dsp_governor, library,
                                    std::move(imported.jobs));
  }
  return std::move(imported.tracks);
}

}  // namespace qv
