// The analysis worker: one thread for the whole process, so that a burst of imports queues
// work instead of starting a thread (and a decoded track's worth of memory) per import. Each
// batch keeps shared references to its library and governor flag until it has run.
#include "app/background_analysis.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "common/thread_name.h"

namespace qv {
namespace {

constexpr auto kGovernorPoll = std::chrono::milliseconds(60);
constexpr auto kPauseAfterJob = std::chrono::milliseconds(25);

struct Batch {
  AppHandle app;
  EngineFlag dsp_governor;
  std::shared_ptr<TrackLibrary> library;
  std::vector<AnalysisJob> jobs;
};

class AnalysisWorker {
 public:
  bool add(Batch batch) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      std::thread thread;
      if (!start_named_thread(thread, kAnalysisWorkerThread, [this] { run(); })) return false;
      thread.detach();
      started_ = true;
    }
    batches_.push_back(std::move(batch));
    wake_.notify_one();
    return true;
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      Batch batch = [this] {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !batches_.empty(); });
        Batch next = std::move(batches_.front());
        batches_.pop_front();
        return next;
      }();
      run_analysis_batch(batch.app, batch.dsp_governor, *batch.library, batch.jobs);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch> batches_;
  bool started_ = false;
};

// Made once and never destroyed: its detached thread still waits on it while the process runs
// its static destructors at exit.
AnalysisWorker& analysis_worker() {
  static AnalysisWorker* const worker = new AnalysisWorker();
  return *worker;
}

}  // namespace

void run_analysis_batch(const AppHandle& app, const EngineFlag& dsp_governor, TrackLibrary& library,
                        const std::vector<AnalysisJob>& jobs) {
  for (const AnalysisJob& job : jobs) {
    while (flag_set(dsp_governor)) std::this_thread::sleep_for(kGovernorPoll);
    // An exception that left this thread would end the program; it fails this track alone.
    try {
      (void)library_reanalyze_track(library, job.track_id, job.path);  // the track stays marked as not analysed
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Quorvane] Background analysis of track %lld failed: %s\n",
                   static_cast<long long>(job.track_id), e.what());
    }
    std::this_thread::sleep_for(kPauseAfterJob);
  }
  try {
    app.emit(kLibraryUpdatedEvent, "null");
  } catch (const std::exception&) {
    // A failure to emit is dropped; the next batch's event still tells the pages.
  }
}

bool queue_background_analysis(AppHandle app, EngineFlag dsp_governor, std::shared_ptr<TrackLibrary> library,
                               std::vector<AnalysisJob> jobs) {
  return analysis_worker().add(Batch{std::move(app), std::move(dsp_governor), std::move(library), std::move(jobs)});
}

bool queue_unanalysed_tracks(const AppHandle& app, const AudioRezore& engine,
                             const std::shared_ptr<TrackLibrary>& library) {
  Result<std::vector<AnalysisJob>> jobs = library_unanalysed_jobs(*library);
  if (!jobs) return false;
  if (jobs->empty()) return true;
  return queue_background_analysis(app, engine.dsp_governor, library, std::move(jobs).value());
}

std::vector<TrackRecord> import_and_analyze_in_background(const AppHandle& app, const AudioRezore& engine,
                                                          const std::shared_ptr<TrackLibrary>& library,
                                                          std::span<const std::filesystem::path> paths) {
  PathImportResult imported = library_import_paths(*library, paths);
  log_import_failures(imported.failed);
  if (!imported.jobs.empty()) {
    (void)queue_background_analysis(app, engine.dsp_governor, library, std::move(imported.jobs));
  }
  return std::move(imported.tracks);
}

void log_import_failures(const std::vector<std::string>& failed) {
  for (const std::string& message : failed) std::fprintf(stderr, "[Quorvane] Import failed: %s\n", message.c_str());
}

}  // namespace qv
