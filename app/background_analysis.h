// Background analysis: tracks that an import added without decoding are analysed one by one on
// a detached thread of their own ("quorvane-bg-import-analysis", "quorvane-bg-playlist-analysis"),
// giving way while the engine is overloaded, and every page hears once that the library
// changed. Started from the blocking pool; the thread touches the library through its lock.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "audio/rezore.h"
#include "common/records/track_record.h"
#include "library/track_import.h"
#include "library/track_library.h"

namespace qv {

inline constexpr const char* kLibraryUpdatedEvent = "quorvane://library-updated";
inline constexpr const char* kImportAnalysisThread = "quorvane-bg-import-analysis";
inline constexpr const char* kPlaylistAnalysisThread = "quorvane-bg-playlist-analysis";

// The thread's body: before each job it waits in 60 ms steps while `dsp_governor` is set,
// re-analyses the track (its failure dropped) and pauses 25 ms; after the last job it emits
// `quorvane://library-updated` with a null payload.
void background_analysis_thread(const AppHandle& app, const EngineFlag& dsp_governor, TrackLibrary& library,
                                const std::vector<AnalysisJob>& jobs);

// Starts the detached thread `thread_name` over the jobs; false when it could not start (the
// tracks then keep their placeholders and no event comes).
bool start_background_analysis(const std::string& thread_name, AppHandle app, EngineFlag dsp_governor,
                               std::shared_ptr<TrackLibrary> library, std::vector<AnalysisJob> jobs);

// Quick-imports the paths (folders expanded) and, when some tracks need analysis, starts the
// import analysis thread for them without waiting. Answers the tracks in path order.
std::vector<TrackRecord> import_and_analyze_in_background(const AppHandle& app, const AudioRezore& engine,
                                                          const std::shared_ptr<TrackLibrary>& library,
                                                          std::span<const std::filesystem::path> paths);

}  // namespace qv
