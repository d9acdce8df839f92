// The analysis worker: one thread for the whole process, so that a burst of imports queues
// work instead of starting a thread (and a decoded track's worth of memory) per import. Jobs
// wait in one queue, each with shared references to its batch's library and governor flag; a
// deck load moves its track's job to the front. Jobs that failed for lack of room wait aside
// until the disk has room again; failures are told to the pages once per burst.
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
#include "common/disk_full.h"
#include "common/json.h"
#include "common/thread_name.h"

namespace qv {
namespace {

constexpr auto kGovernorPoll = std::chrono::milliseconds(60);
constexpr auto kPauseAfterJob = std::chrono::milliseconds(25);
// While analyses wait for room, how often the idle worker looks for it (an import or a load
// looks at once).
constexpr auto kRoomCheckInterval = std::chrono::seconds(60);
// Failures of one burst make one notice: it goes when the queue runs dry, or this long after
// the burst's first failure while the queue still runs.
constexpr auto kNoticeGathering = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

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

// A failure that room on the disk cures: the analysis is tried again once there is room.
bool failed_for_room(const std::string& reason) {
  return reason.rfind(kDiskFullText, 0) == 0 || disk_full_message(reason);
}

// The failures since the pages last heard of any: one notice counts them all.
struct FailureTally {
  size_t count = 0;
  size_t for_room = 0;
  AnalysisJob last_job;
  std::string last_reason;
  Clock::time_point first{};
  std::optional<AppHandle> app;
};

// A track whose analysis failed stays marked as not analysed (no tempo or key counts in
// filters); every page hears why, one failure alone in its own words and a burst as one count.
void report_failures(const FailureTally& tally) {
  if (tally.count == 0 || !tally.app) return;
  std::string payload;
  json::Writer out(payload);
  out.begin_object();
  if (tally.count == 1) {
    out.field("track_id", tally.last_job.track_id);
    out.field("path", printable_path(tally.last_job.path));
    out.field("reason", tally.last_reason);
    out.field("retried_when_room", tally.for_room == 1);
  } else {
    out.field("count", static_cast<int64_t>(tally.count));
    out.field("for_room", static_cast<int64_t>(tally.for_room));
    out.field("reason", tally.last_reason);
  }
  out.end_object();
  try {
    tally.app->emit(tally.count == 1 ? kAnalysisFailedEvent : kAnalysesFailedEvent, std::move(payload));
  } catch (const std::exception&) {
    // The log lines stand; the next failure tries the pages again.
  }
}

// One job: before it, waits in 60 ms steps while the governor is set; a failure leaves the
// track marked as not analysed, is logged, and is answered for the notice. A deck that holds
// the track takes the analysis at once, and the pages hear of it then rather than at the end
// of the batch.
std::optional<std::string> run_job(const BatchContext& batch, const AnalysisJob& job) {
  while (flag_set(batch.dsp_governor)) std::this_thread::sleep_for(kGovernorPoll);
  std::optional<std::string> failure;
  // An exception that left this thread would end the program; it fails this track alone.
  try {
    if (Status analysed = library_reanalyze_track(*batch.library, job.track_id, job.path); !analysed) {
      std::fprintf(stderr, "[Quorvane Analysis] Track %lld could not be analysed: %s\n",
                   static_cast<long long>(job.track_id), analysed.error().c_str());
      failure = analysed.error();
    }
    if (const std::shared_ptr<AppState> state = batch.app.state()) {
      if (apply_landed_analysis(*state, *batch.library, job.track_id)) announce_library_update(batch.app);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Quorvane] Background analysis of track %lld failed: %s\n",
                 static_cast<long long>(job.track_id), e.what());
  }
  return failure;
}

class AnalysisWorker {
 public:
  bool add(std::shared_ptr<BatchContext> batch, std::vector<AnalysisJob> jobs) {
    std::lock_guard lock(mutex_);
    if (!start()) return false;
    requeue_if_room();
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
    std::erase_if(waiting_for_room_, [&](const QueuedJob& q) { return q.job.track_id == job.track_id; });
    requeue_if_room();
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

  void retry() {
    std::lock_guard lock(mutex_);
    requeue_if_room();
  }

  std::vector<int64_t> waiting_for_room() {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> ids;
    for (const QueuedJob& q : waiting_for_room_) ids.push_back(q.job.track_id);
    return ids;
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

  // Called with the mutex held. The analyses that wait for room go back to the queue, as a
  // batch of their own, once the disk has room.
  void requeue_if_room() {
    if (waiting_for_room_.empty()) return;
    const std::shared_ptr<BatchContext>& first = waiting_for_room_.front().batch;
    if (disk_left_without_room(first->library->data_dir())) return;
    auto batch = std::make_shared<BatchContext>(BatchContext{first->app, first->dsp_governor, first->library, 0});
    batch->unfinished = waiting_for_room_.size();
    for (QueuedJob& q : waiting_for_room_) queue_.push_back({batch, std::move(q.job)});
    waiting_for_room_.clear();
    wake_.notify_one();
  }

  [[noreturn]] void run() {
    for (;;) {
      QueuedJob next = [this] {
        std::unique_lock lock(mutex_);
        while (queue_.empty()) {
          if (waiting_for_room_.empty()) {
            wake_.wait(lock, [this] { return !queue_.empty() || !waiting_for_room_.empty(); });
          } else if (!wake_.wait_for(lock, kRoomCheckInterval, [this] { return !queue_.empty(); })) {
            requeue_if_room();
          }
        }
        QueuedJob front = std::move(queue_.front());
        queue_.pop_front();
        running_ = front.job.track_id;
        return front;
      }();
      const std::optional<std::string> failure = run_job(*next.batch, next.job);
      std::this_thread::sleep_for(kPauseAfterJob);
      bool batch_done = false;
      FailureTally told;
      {
        std::lock_guard lock(mutex_);
        running_.reset();
        batch_done = --next.batch->unfinished == 0;
        if (failure) {
          if (tally_.count++ == 0) tally_.first = Clock::now();
          tally_.last_job = next.job;
          tally_.last_reason = *failure;
          tally_.app = next.batch->app;
          if (failed_for_room(*failure)) {
            ++tally_.for_room;
            waiting_for_room_.push_back(next);
          }
        }
        if (tally_.count > 0 && (queue_.empty() || Clock::now() - tally_.first >= kNoticeGathering)) {
          told = std::exchange(tally_, {});
        }
      }
      report_failures(told);
      if (batch_done) announce_library_update(next.batch->app);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedJob> queue_;
  std::optional<int64_t> running_;
  bool started_ = false;
  std::vector<QueuedJob> waiting_for_room_;
  FailureTally tally_;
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

std::vector<int64_t> background_analysis_waiting_for_room() { return analysis_worker().waiting_for_room(); }

void retry_analyses_waiting_for_room() { analysis_worker().retry(); }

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
  // An import may be the first thing done after room was freed, even one that adds nothing.
  retry_analyses_waiting_for_room();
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
