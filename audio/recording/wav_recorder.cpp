// The mix recorder: the file's creation and lock (command thread), the packing of frames into
// the ring (audio thread), and the writer thread that drains it and completes the header.
#include "audio/recording/wav_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "audio/recording/recording_lock.h"
#include "common/disk_full.h"
#include "common/float_util.h"
#include "common/thread_name.h"
#include "common/wav_header.h"

namespace qv {
namespace {

constexpr size_t kHeaderBytes = kWavHeaderBytes;
constexpr size_t kFrameBytes = 6;
// The RIFF size field is 32 bits: data stops growing before the header's sizes would overflow.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / kFrameBytes * kFrameBytes;

// Live writers, for finishing at exit and for tests that wait for files to complete.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<WavRecorder*> live;
  // Released writers whose thread has not completed the file yet. Raised by finish() on the
  // audio thread without the mutex (that thread never locks); lowered under the mutex, so a
  // waiter cannot miss the last decrement.
  std::atomic<size_t> completing{0};
};
// Never destroyed: a writer thread may still be leaving when the process ends.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::array<uint8_t, kHeaderBytes> wav_header(uint32_t sample_rate, uint64_t data_bytes) {
  return pcm_wav_header(sample_rate, 2, 24, data_bytes);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  size_t written = 0;
  const int err = write_some(fd, data, size, written);
  if (err != 0) errno = err;
  return err == 0;
}

std::string error_text(int err) {
  if (disk_full_errno(err)) return std::string(kDiskFullText) + " (" + std::strerror(err) + ")";
  return std::strerror(err);
}

std::filesystem::path with_suffix(const std::filesystem::path& path, int n) {
  std::filesystem::path p = path.parent_path() / path.stem();
  p += "_" + std::to_string(n);
  p += path.extension();
  return p;
}

}  // namespace

void RecordingOutcome::set(RecordingFinish finish) {
  {
    std::lock_guard lock(mutex_);
    finish_ = std::move(finish);
  }
  done_.notify_all();
}

std::optional<RecordingFinish> RecordingOutcome::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!done_.wait_for(lock, timeout, [this] { return finish_.has_value(); })) return std::nullopt;
  return finish_;
}

int32_t pcm24_from_sample(float sample) {
  return saturating_cast<int32_t>(clamp_nan(sample, -1.0f, 1.0f, 0.0f) * 8388607.0f);
}

Result<WavRecorder*> WavRecorder::create(const std::filesystem::path& path, uint32_t sample_rate,
                                         RecordingStoppedHandler on_stopped, RecordingHoldHandler on_hold) {
  std::filesystem::path chosen = path;
  int fd = -1;
  for (int n = 1; n < 10000; ++n) {
    fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) break;
    chosen = with_suffix(path, n);
  }
  if (fd < 0) return make_error(std::strerror(errno));
  // Held until complete_file() closes the file, or the process dies: the start-up repair of a
  // program sharing this folder leaves the file alone meanwhile. Taken before the header is
  // written, so a file that shows a header is locked already. Without a lock (a file system
  // that keeps none) the recording still runs; such a repair can take no lock either.
  (void)try_lock_recording_file(fd);
  const auto header = wav_header(sample_rate, 0);
  if (!write_all(fd, header.data(), header.size())) {
    const std::string error = error_text(errno);
    ::close(fd);
    ::unlink(chosen.c_str());
    return make_error(error);
  }
  auto* recorder = new WavRecorder(chosen, fd, sample_rate, std::move(on_stopped), std::move(on_hold));
  {
    std::lock_guard lock(registry().mutex);
    registry().live.insert(recorder);
  }
  // Without its writer thread a recording would have to be completed on the audio thread:
  // it is not started at all.
  if (!start_named_thread(recorder->thread_, "quorvane-recorder", [recorder] { recorder->writer_thread(); })) {
    {
      std::lock_guard lock(registry().mutex);
      registry().live.erase(recorder);
    }
    delete recorder;
    ::close(fd);
    ::unlink(chosen.c_str());
    return make_error("Unable to start the recording writer thread");
  }
  return recorder;
}

WavRecorder::WavRecorder(std::filesystem::path path, int fd, uint32_t sample_rate, RecordingStoppedHandler on_stopped,
                         RecordingHoldHandler on_hold)
    : path_(std::move(path)),
      fd_(fd),
      sample_rate_(sample_rate),
      on_stopped_(std::move(on_stopped)),
      on_hold_(std::move(on_hold)) {
  auto [producer, consumer] = Ring::make();
  producer_ = std::move(producer);
  consumer_ = std::move(consumer);
}

WavRecorder::~WavRecorder() = default;

void WavRecorder::begin(uint32_t sample_rate) {
  // relaxed: read by the writer thread only after it saw `released_` or the exit flag (acquire).
  sample_rate_.store(sample_rate, std::memory_order_relaxed);
}

void WavRecorder::append(const float* stereo, size_t frames) {
  if (ended()) return;
  for (size_t i = 0; i < frames; ++i) {
    PackedFrame24 f;
    const int32_t l = pcm24_from_sample(stereo[2 * i]);
    const int32_t r = pcm24_from_sample(stereo[2 * i + 1]);
    for (int b = 0; b < 3; ++b) {
      f.bytes[b] = static_cast<uint8_t>(static_cast<uint32_t>(l) >> (8 * b));
      f.bytes[3 + b] = static_cast<uint8_t>(static_cast<uint32_t>(r) >> (8 * b));
    }
    // A full ring drops the frame: the audio thread never waits for the disk.
    if (!producer_.push(f)) dropped_frames_.fetch_add(1, std::memory_order_relaxed);
  }
}

void WavRecorder::finish() {
  // After the exit flush the file is complete; nothing more is done for a writer at exit.
  if (exit_requested_.load(std::memory_order_acquire)) return;
  registry().completing.fetch_add(1, std::memory_order_acq_rel);
  thread_.detach();
  // release: the frames appended before this call are in the ring when the thread sees the flag.
  released_.store(true, std::memory_order_release);
}

double WavRecorder::seconds_of(uint64_t bytes) const {
  const uint32_t rate = sample_rate_.load(std::memory_order_relaxed);
  return rate == 0 ? 0.0 : static_cast<double>(bytes / kFrameBytes) / rate;
}

void WavRecorder::make_hold_fit_rate() {
  // relaxed: the rate was set before the first frame, which this thread has seen (acquire) or
  // not needed yet; either way the hold is empty whenever it is sized.
  const uint32_t rate = sample_rate_.load(std::memory_order_relaxed);
  if (rate <= held_rate_ || !held_.empty()) return;
  held_.reserve(static_cast<size_t>(rate) * kHoldSeconds, kFrameBytes);
  held_rate_ = rate;
}

bool WavRecorder::store(const uint8_t* bytes, size_t size) {
  size = static_cast<size_t>(std::min<uint64_t>(size, kMaxDataBytes - data_bytes_ - held_.held_frames() * kFrameBytes));
  if (size == 0) return true;
  if (held_.empty()) {
    size_t written = 0;
    const int err = write_some(fd_, bytes, size, written);
    // Only whole frames count; a torn one is written again from the hold.
    const size_t whole = err == 0 ? written : written / kFrameBytes * kFrameBytes;
    if (whole < written) (void)::lseek(fd_, -static_cast<off_t>(written - whole), SEEK_CUR);
    data_bytes_ += whole;
    if (err == 0) return true;
    if (!disk_full_errno(err)) {
      end_reason_ = "the file could not be written: " + error_text(err);
      return false;
    }
    last_errno_ = err;
    bytes += whole;
    size -= whole;
  }
  if (held_.hold(bytes, size)) return true;
  end_reason_ = "the disk stayed full for " + std::to_string(kHoldSeconds) + " s";
  return false;
}

void WavRecorder::report_hold() {
  if (!on_hold_) return;
  if (held_.empty()) {
    if (reported_left_) on_hold_(RecordingHold{path_, 0.0, kHoldSeconds, true});
    reported_left_.reset();
    return;
  }
  const double held_seconds = seconds_of(held_.held_frames() * kFrameBytes);
  // Whole seconds, cut down: the recording never lasts less than the notice says.
  const double left = std::max(0.0, static_cast<double>(kHoldSeconds) - held_seconds);
  const auto seconds_left = static_cast<uint32_t>(left);
  if (reported_left_ == seconds_left) return;
  reported_left_ = seconds_left;
  on_hold_(RecordingHold{path_, held_seconds, seconds_left, false});
}

bool WavRecorder::write_held() {
  const int err = held_.write_to(fd_, data_bytes_);
  if (err == 0 || disk_full_errno(err)) {
    last_errno_ = err;
    return true;
  }
  end_reason_ = "the file could not be written: " + error_text(err);
  return false;
}

void WavRecorder::writer_thread() {
  using Clock = std::chrono::steady_clock;
  std::array<PackedFrame24, 4096> chunk;
  make_hold_fit_rate();
  Clock::time_point next_retry{};
  for (;;) {
    const bool released = released_.load(std::memory_order_acquire);
    const bool exiting = exit_requested_.load(std::memory_order_acquire);
    size_t n = 0;
    while (n < chunk.size() && consumer_.pop(chunk[n])) ++n;
    // An ended recording only drains the ring until the render lets go of it.
    if (!ended()) {
      make_hold_fit_rate();
      bool going_on = n == 0 || store(chunk[0].bytes, n * kFrameBytes);
      if (going_on && !held_.empty() && Clock::now() >= next_retry) {
        going_on = write_held();
        next_retry = Clock::now() + kRetryInterval;
      }
      // relaxed: a figure to look at; nothing is read through it.
      held_frames_.store(held_.held_frames(), std::memory_order_relaxed);
      if (going_on) report_hold();
      if (!going_on) {
        // The file ends with what reached the disk; the render drops the writer at its next
        // cycle, and whoever listens hears why.
        held_.clear();
        const double kept = seconds_of(data_bytes_);
        Status completed = complete_file();
        RecordingStopped stopped{path_, end_reason_, kept};
        // release: the render sees the flag only after the file is complete.
        ended_.store(true, std::memory_order_release);
        outcome_->set(RecordingFinish{make_error(completed ? end_reason_ : completed.error()), kept, true});
        if (on_stopped_) on_stopped_(stopped);
      }
    }
    if (n > 0) continue;
    if (released || exiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::optional<RecordingFinish> finished;
  if (!ended()) {
    // Stopped with audio still held: it waits a little longer for room, then the file ends
    // without it and the stop says how much was kept.
    const auto grace = exit_requested_.load(std::memory_order_acquire) ? kExitGrace : kStopGrace;
    const Clock::time_point give_up = Clock::now() + grace;
    bool writable = true;
    while (writable && !held_.empty()) {
      writable = write_held();
      if (held_.empty() || !writable || Clock::now() >= give_up) break;
      std::this_thread::sleep_for(kRetryInterval);
    }
    const bool all_written = held_.empty();
    const uint64_t lost_bytes = held_.held_frames() * kFrameBytes;
    held_.clear();
    Status completed = complete_file();
    if (completed && !all_written) {
      const std::string why = writable ? error_text(last_errno_) : end_reason_;
      completed = make_error(why + "; the last " + std::to_string(static_cast<int64_t>(seconds_of(lost_bytes) + 0.5)) +
                             " s could not be written");
    }
    finished = RecordingFinish{std::move(completed), seconds_of(data_bytes_), false};
  }
  const std::shared_ptr<RecordingOutcome> outcome = outcome_;
  const bool released = released_.load(std::memory_order_acquire);
  WavRecorder* const self = this;
  // A released writer is gone before anyone waiting for it is told; nothing below touches it.
  if (released) delete this;
  if (finished) outcome->set(std::move(*finished));
  std::lock_guard lock(registry().mutex);
  registry().live.erase(self);
  if (released) --registry().completing;
  registry().changed.notify_all();
}

Status WavRecorder::complete_file() {
  if (fd_ < 0) return make_error(std::strerror(EBADF));
  int err = 0;
  // A write that failed half-way may have left part of a frame: the file ends where the header says.
  (void)::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data_bytes_));
  const auto header = wav_header(sample_rate_.load(std::memory_order_relaxed), data_bytes_);
  if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    err = errno != 0 ? errno : EIO;
  }
  if (::fsync(fd_) != 0 && err == 0) err = errno;
  // With its folder deleted, a recording goes on into a file that no name reaches any more.
  struct stat open_file {};
  struct stat named {};
  const bool still_named = ::fstat(fd_, &open_file) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (!still_named) return make_error("the file was removed while it was recorded");
  if (err != 0) return make_error(error_text(err));
  return {};
}

void WavRecorder::finish_all_at_exit() {
  std::unique_lock lock(registry().mutex);
  for (WavRecorder* w : registry().live) w->exit_requested_.store(true, std::memory_order_release);
  registry().changed.wait(lock, [] { return registry().live.empty(); });
}

void WavRecorder::wait_all_finished() {
  std::unique_lock lock(registry().mutex);
  registry().changed.wait(lock, [] { return registry().completing == 0; });
}

}  // namespace qv
