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
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, int n) {
  std::filesystem::path p = path.parent_path() / path.stem();
  p += "_" + std::to_string(n);
  p += path.extension();
  return p;
}

}  // namespace

void RecordingOutcome::set(Status status) {
  {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
  }
  done_.notify_all();
}

std::optional<Status> RecordingOutcome::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!done_.wait_for(lock, timeout, [this] { return status_.has_value(); })) return std::nullopt;
  return status_;
}

int32_t pcm24_from_sample(float sample) {
  return saturating_cast<int32_t>(clamp_nan(sample, -1.0f, 1.0f, 0.0f) * 8388607.0f);
}

Result<WavRecorder*> WavRecorder::create(const std::filesystem::path& path, uint32_t sample_rate) {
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
    const std::string error = std::strerror(errno);
    ::close(fd);
    ::unlink(chosen.c_str());
    return make_error(error);
  }
  auto* recorder = new WavRecorder(chosen, fd, sample_rate);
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

WavRecorder::WavRecorder(std::filesystem::path path, int fd, uint32_t sample_rate)
    : path_(std::move(path)), fd_(fd), sample_rate_(sample_rate) {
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

void WavRecorder::writer_thread() {
  std::array<PackedFrame24, 4096> chunk;
  for (;;) {
    const bool released = released_.load(std::memory_order_acquire);
    const bool exiting = exit_requested_.load(std::memory_order_acquire);
    size_t n = 0;
    while (n < chunk.size() && consumer_.pop(chunk[n])) ++n;
    if (n > 0) {
      // After a failed write (a full disk) the ring is only drained: the file ends with the
      // last whole chunk, and the stop reports the failure.
      if (write_errno_ != 0) continue;
      const uint64_t room = kMaxDataBytes - data_bytes_;
      const uint64_t bytes = std::min<uint64_t>(n * kFrameBytes, room);
      if (bytes == 0) continue;
      if (write_all(fd_, chunk[0].bytes, bytes)) {
        data_bytes_ += bytes;
      } else {
        write_errno_ = errno;
      }
      continue;
    }
    if (released || exiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Status completed = complete_file();
  const std::shared_ptr<RecordingOutcome> outcome = outcome_;
  const bool released = released_.load(std::memory_order_acquire);
  WavRecorder* const self = this;
  // A released writer is gone before anyone waiting for it is told; nothing below touches it.
  if (released) delete this;
  outcome->set(std::move(completed));
  std::lock_guard lock(registry().mutex);
  registry().live.erase(self);
  if (released) --registry().completing;
  registry().changed.notify_all();
}

Status WavRecorder::complete_file() {
  if (fd_ < 0) return make_error(std::strerror(EBADF));
  int err = write_errno_;
  // A write that failed half-way may have left part of a chunk: the file ends where the header says.
  if (err != 0) (void)::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data_bytes_));
  const auto header = wav_header(sample_rate_.load(std::memory_order_relaxed), data_bytes_);
  if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) && err == 0) {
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
  if (err != 0) return make_error(std::strerror(err));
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
