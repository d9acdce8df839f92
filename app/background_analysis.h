// Background analysis: tracks that an import added without decoding are analysed one by one by
// the one analysis worker of the process ("quorvane-bg-import-analysis"), which takes batches
// from a queue, gives way while the engine is overloaded, hands each analysis to the decks that
// hold its track, and tells every page once per batch that the library changed. Batches are
// queued from the blocking pool and the start-up thread; the worker touches the library through
// its lock.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "app/app_handle.h"
#include "audio/rezore.h"
#include "common/records/track_record.h"
#include "library/track_import.h"
#include "library/track_library.h"

namespace qv {

inline constexpr const char* kLibraryUpdatedEvent = "quorvane://library-updated";
// A track the background analysis could not analyse: {"track_id","path","reason",
// "retried_when_room"}, the last true when it failed for lack of room and waits for it.
inline constexpr const char* kAnalysisFailedEvent = "quorvane://analysis-failed";
// Several that failed in one burst, told once: {"count","for_room","reason"}, `for_room` of them
// waiting for room, `reason` the last failure's.
inline constexpr const char* kAnalysesFailedEvent = "quorvane://analyses-failed";
inline constexpr const char* kAnalysisWorkerThread = "quorvane-bg-import-analysis";

// Adds a batch to the worker's queue, starting the worker on first use; any number of callers
// share its one thread, and batches run in the order they were queued. Before each job the
// worker waits in 60 ms steps while `dsp_governor` is set; it re-analyses the track, hands the
// analysis to any deck that holds the track on placeholders (and tells the pages at once, by
// `quorvane://library-updated`), and pauses 25 ms. After the batch's last job it emits
// `quorvane://library-updated` with a null payload. A failure leaves the track marked as not
// analysed; the failures of a burst are told once, when the queue runs dry or 5 s after the
// first (`quorvane://analysis-failed` for one, `quorvane://analyses-failed` for more). A job
// that failed for lack of room waits aside and is queued again once the disk has room: looked
// at by every queueing and every load, and by the idle worker each minute.
// False when the worker could not start (the tracks keep their placeholders until the next
// start queues them).
bool queue_background_analysis(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library,
                               std::vector<AnalysisJob> jobs);

// A deck was loaded with a track whose analysis has not landed: its job goes to the front of
// the queue, or a job is queued there when none waits and it is not running. False when the
// worker could not start.
bool prioritise_background_analysis(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library,
                                    AnalysisJob job);

// The tracks whose jobs wait in the queue, in the order they will run (not the one running).
std::vector<int64_t> queued_background_analysis();
// No job waits and none runs (jobs waiting for room aside).
bool background_analysis_idle();
// The tracks whose analysis failed for lack of room and waits for it.
std::vector<int64_t> background_analysis_waiting_for_room();
// Queues them again when the disk now has room.
void retry_analyses_waiting_for_room();

// Queues every track that an earlier run left without analysis (its quick-import placeholders
// still in place); nothing when there is none. False when the library could not be read or the
// worker could not start.
bool queue_unanalysed_tracks(const AppHandle& app, const AudioRezore& engine,
                             const std::shared_ptr<TrackLibrary>& library);

// Quick-imports the paths (folders expanded) and queues the tracks that need analysis without
// waiting, with any that wait for room when the disk now has it; each file that failed is logged. Answers the import (the tracks in path order, the
// files refused, the paths with nothing at them; its jobs handed to the worker), or why the
// import stopped early (a folder past the walk's entry cap, the program ending); what was
// imported before then is still analysed.
Result<PathImportResult> import_and_analyze_in_background(const AppHandle& app, const AudioRezore& engine,
                                                          const std::shared_ptr<TrackLibrary>& library,
                                                          std::span<const std::filesystem::path> paths);

// Writes one line per failed file to the program's log.
void log_import_failures(const std::vector<std::string>& failed);

}  // namespace qv
