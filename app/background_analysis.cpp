// The analysis worker: one thread for the whole process, so that a burst of imports queues
// work instead of starting a thread (and a decoded track's worth of memory) per import. Jobs
// wait in one queue, each with shared references to its batch's library and governor flag; a
// deck load moves its track's job to the front.
#include "app/background_analysis.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/deck_analysis.h"
#include "common/json.h"
#include "common/thread_name.h"

namespace qv {
namespace {

constexpr auto kGovernorPoll = std::chrono::milliseconds(60);
constexpr auto kPauseAfterJob = std::chrono::milliseconds(25);

// What a batch's jobs share; the last job to finish announces the batch.
struct BatchContext {
  AppHandle app;
  EngineFlag dsp_governor;
  std::shared_ptr<TrackLibrary> library;
  size_t unfinished = 0;
};

struct QueuedJob {
  std::shared_ptr<BatchContext> batch;
  AnalysisJob job;
};

void announce_library_update(const AppHandle& app) {
  try {
    app.emit(kLibraryUpdatedEvent, "null");
  } catch (const std::exception&) {
    // A failure to emit is dropped; the next event still tells the pages.
  }
}

// A track whose analysis failed stays marked as not analysed (no tempo or key counts in
// filters); every page hears why at once, and the log keeps a line.
void report_failed_analysis(const AppHandle& app, const AnalysisJob& job, const std::string& reason) {
  std::fprintf(stderr, "[Quorvane Analysis] Track %lld could not be analysed: %s\n",
               static_cast<long long>(job.track_id), reason.c_str());
  std::string payload;
  json::Writer out(payload);
  out.begin_object();
  out.field("track_id", job.track_id);
  out.field("path", printable_path(job.path));
  out.field("reason", reason);
  out.end_object();
  try {
    app.emit(kAnalysisFailedEvent, std::move(payload));
  } catch (const std::exception&) {
    // The log line stands; the next failure tries the pages again.
  }
}

// One job: before it, waits in 60 ms steps while the governor is set; a failure leaves the
// track marked as not analysed and is reported. A deck that holds the track takes the analysis
// at once, and the pages hear of it then rather than at the end of the batch.
void run_job(const BatchContext& batch, const AnalysisJob& job) {
  while (flag_set(batch.dsp_governor)) std::this_thread::sleep_for(kGovernorPoll);
  // An exception that left this thread would end the program; it fails this track alone.
  try {
    if (Status analysed = library_reanalyze_track(*batch.library, job.track_id, job.path); !analysed) {
      report_failed_analysis(batch.app, job, analysed.error());
    }
    if (const std::shared_ptr<AppState> state = batch.app.state()) {
      if (apply_landed_analysis(*state, *batch.library, job.track_id)) announce_library_update(batch.app);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Quorvane] Background analysis of track %lld failed: %s\n",
                 static_cast<long long>(job.track_id), e.what());
  }
}

class AnalysisWorker {
 public:
  bool add(std::shared_ptr<BatchContext> batch, std::vector<AnalysisJob> jobs) {
    std::lock_guard lock(mutex_);
    if (!start()) return false;
    batch->unfinished = jobs.size();
    for (AnalysisJob& job : jobs) queue_.push_back({batch, std::move(job)});
    wake_.notify_one();
    return true;
  }

  // Moves the track's queued job to the front, or queues one there when none waits (and the
  // track is not being analysed right now).
  bool prioritise(std::shared_ptr<BatchContext> batch, AnalysisJob job) {
    std::lock_guard lock(mutex_);
    if (!start()) return false;
    if (running_ == job.track_id) return true;
    const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                     [&](const QueuedJob& q) { return q.job.track_id == job.track_id; });
    if (queued != queue_.end()) {
      QueuedJob moved = std::move(*queued);
      queue_.erase(queued);
      queue_.push_front(std::move(moved));
    } else {
      batch->unfinished = 1;
      queue_.push_front({std::move(batch), std::move(job)});
    }
    wake_.notify_one();
    return true;
  }

  bool idle() {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !running_;
  }

  std::vector<int64_t> queued() {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> ids;
    for (const QueuedJob& q : queue_) ids.push_back(q.job.track_id);
    return ids;
  }

 private:
  // Called with the mutex held.
  bool start() {
    if (started_) return true;
    std::thread thread;
    if (!start_named_thread(thread, kAnalysisWorkerThread, [this] { run(); })) return false;
    thread.detach();
    started_ = true;
    return true;
  }

  [[noreturn]] void run() {
    for (;;) {
      QueuedJob next = [this] {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        QueuedJob front = std::move(queue_.front());
        queue_.pop_front();
        running_ = front.job.track_id;
        return front;
      }();
      run_job(*next.batch, next.job);
      std::this_thread::sleep_for(kPauseAfterJob);
      bool batch_done = false;
      {
        std::lock_guard lock(mutex_);
        running_.reset();
        batch_done = --next.batch->unfinished == 0;
      }
      if (batch_done) announce_library_update(next.batch->app);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedJob> queue_;
  std::optional<int64_t> running_;
  bool started_ = false;
};

// Made once and never destroyed: its detached thread still waits on it while the process runs
// its static destructors at exit.
AnalysisWorker& analysis_worker() {
  static AnalysisWorker* const worker = new AnalysisWorker();
  return *worker;
}

std::shared_ptr<BatchContext> batch_of(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library) {
  return std::make_shared<BatchContext>(BatchContext{std::move(app), std::move(dsp_governor), std::move(library), 0});
}

}  // namespace

bool queue_background_analysis(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library,
                               std::vector<AnalysisJob> jobs) {
  return analysis_worker().add(batch_of(std::move(app), std::move(dsp_governor), std::move(library)), std::move(jobs));
}

bool prioritise_background_analysis(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library,
                                    AnalysisJob job) {
  return analysis_worker().prioritise(batch_of(std::move(app), std::move(dsp_governor), std::move(library)),
                                      std::move(job));
}

std::vector<int64_t> queued_background_analysis() { return analysis_worker().queued(); }

bool background_analysis_idle() { return analysis_worker().idle(); }

bool queue_unanalysed_tracks(const AppHandle& app, const AudioRezore& engine,
                             const std::shared_ptr<TrackLibrary>& library) {
  Result<std::vector<AnalysisJob>> jobs = library_unanalysed_jobs(*library);
  if (!jobs) return false;
  if (jobs->empty()) return true;
  return queue_background_analysis(app, engine.dsp_governor, library, std::move(jobs).value());
}

Result<PathImportResult> import_and_analyze_in_background(const AppHandle& app, const AudioRezore& engine,
                                                          const std::shared_ptr<TrackLibrary>& library,
                                                          std::span<const std::filesystem::path> paths) {
  PathImportResult imported = library_import_paths(*library, paths);
  log_import_failures(imported.failed);
  if (!imported.jobs.empty()) {
    (void)queue_background_analysis(app, engine.dsp_governor, library, std::exchange(imported.jobs, {}));
  }
  if (!imported.stopped.empty()) return make_error(std::move(imported.stopped));
  return imported;
}

void log_import_failures(const std::vector<std::string>& failed) {
  for (const std::string& message : failed) std::fprintf(stderr, "[Quorvane] Import failed: %s\n", message.c_str());
}

}  // namespace qv
