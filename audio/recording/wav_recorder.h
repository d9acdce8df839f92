// Mix recording into a 24-bit stereo WAV file. The audio thread only packs samples into a
// lock-free ring; the thread "quorvane-recorder" writes them to disk and completes the header.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/rezore_command.h"
#include "audio/spsc_ring.h"
#include "common/result.h"

namespace qv {

// One frame as it lands in the file: left then right, 24-bit little-endian each.
struct PackedFrame24 {
  uint8_t bytes[6];
};

// A master sample as a 24-bit value: clamped to -1..1, times 8388607, truncated (NaN gives 0).
int32_t pcm24_from_sample(float sample);

// How a recording's file ended: set once by its writer thread when the file is complete, or
// with the reason it could not be (a failed write, a full disk, the file removed meanwhile);
// awaited by the command that stopped the recording. Any thread.
class RecordingOutcome {
 public:
  void set(Status status);
  // The outcome once the file is done; none when `timeout` passes first.
  std::optional<Status> wait_for(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<Status> status_;
};

class WavRecorder final : public RecordingWriter {
 public:
  // About 2.7 s at 48 kHz: the writer thread drains it every 10 ms.
  static constexpr size_t kRingFrames = 1u << 17;

  // Creates the file with a provisional header and starts the writer thread (no file is left
  // when it cannot start). A file of that name is never replaced: the name gets a suffix "_1",
  // "_2", ... before its extension instead. The writer belongs to the caller until it is handed
  // on; it is released only through finish().
  static Result<WavRecorder*> create(const std::filesystem::path& path, uint32_t sample_rate);

  const std::filesystem::path& path() const { return path_; }
  // Outlives the writer, which disposes of itself once its file is done.
  const std::shared_ptr<RecordingOutcome>& outcome() const { return outcome_; }

  void begin(uint32_t sample_rate) override;
  void append(const float* stereo, size_t frames) override;
  void finish() override;

  // At program exit: completes every running recording's file and waits for it. The writers
  // stay allocated (the audio thread may still append; those frames are dropped).
  static void finish_all_at_exit();
  // Waits until every released writer has completed its file (tests).
  static void wait_all_finished();

 private:
  WavRecorder(std::filesystem::path path, int fd, uint32_t sample_rate);
  ~WavRecorder() override;
  void writer_thread();
  Status complete_file();

  using Ring = SpscRing<PackedFrame24, kRingFrames>;
  std::filesystem::path path_;
  int fd_;
  Ring::Producer producer_;
  Ring::Consumer consumer_;
  std::atomic<uint32_t> sample_rate_;
  std::atomic<bool> released_{false};
  std::atomic<bool> exit_requested_{false};
  std::atomic<uint64_t> dropped_frames_{0};
  std::shared_ptr<RecordingOutcome> outcome_ = std::make_shared<RecordingOutcome>();
  uint64_t data_bytes_ = 0;  // writer thread only
  int write_errno_ = 0;      // writer thread only: the first failed write, after which none is tried
  std::thread thread_;
};

}  // namespace qv
