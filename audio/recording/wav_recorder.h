// Mix recording into a 24-bit stereo WAV file. The audio thread only packs samples into a
// lock-free ring; the thread "quorvane-recorder" writes them to disk and completes the header.
// What a full disk refuses is held in memory (up to kHoldSeconds of audio) and written when
// room returns; past that the recording ends early with a valid file and says so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/recording/held_audio.h"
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

// How a recording's file ended: complete, or why not all of it could be (a disk that stayed
// full, a failed write, the file removed meanwhile), with how much audio the file keeps.
struct RecordingFinish {
  Status status;
  double kept_seconds = 0.0;
  // Ended by the writer itself before anyone stopped it.
  bool ended_early = false;
};

// Set once by the writer thread when the file is done; awaited by the command that stopped
// the recording. Any thread.
class RecordingOutcome {
 public:
  void set(RecordingFinish finish);
  // The outcome once the file is done; none when `timeout` passes first.
  std::optional<RecordingFinish> wait_for(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<RecordingFinish> finish_;
};

// A recording that ended before it was stopped: its file, why, and how much audio it keeps.
struct RecordingStopped {
  std::filesystem::path path;
  std::string reason;
  double kept_seconds = 0.0;
};
// Called once on the writer thread, after the file is complete.
using RecordingStoppedHandler = std::function<void(const RecordingStopped&)>;

// The disk refuses the recording's writes and what it refuses waits in memory: said at the first
// refusal, again as each whole second of the hold's room goes, and once more (`written`) when
// room returned and all that was held reached the file.
struct RecordingHold {
  std::filesystem::path path;
  double held_seconds = 0.0;
  uint32_t seconds_left = 0;  // before the recording ends
  bool written = false;
};
// Called on the writer thread while the recording runs.
using RecordingHoldHandler = std::function<void(const RecordingHold&)>;

class WavRecorder final : public RecordingWriter {
 public:
  // About 2.7 s at 48 kHz: the writer thread drains it every 10 ms, also while the disk is
  // full (into the hold), so the audio thread never finds it full.
  static constexpr size_t kRingFrames = 1u << 17;
  // The longest stretch of audio a full disk may refuse before the recording ends.
  static constexpr uint32_t kHoldSeconds = 30;
  // How often held audio is offered to the disk again.
  static constexpr std::chrono::milliseconds kRetryInterval{250};
  // After a stop, how long held audio may still wait for room before the file ends without it.
  static constexpr std::chrono::milliseconds kStopGrace{5000};
  // The same at program exit, which must not hang on a full disk.
  static constexpr std::chrono::milliseconds kExitGrace{500};

  // Creates the file with a provisional header and starts the writer thread (no file is left
  // when it cannot start). A file of that name is never replaced: the name gets a suffix "_1",
  // "_2", ... before its extension instead. The writer belongs to the caller until it is handed
  // on; it is released only through finish().
  // `on_stopped` hears of a recording that ends early, `on_hold` of a disk that refuses it.
  static Result<WavRecorder*> create(const std::filesystem::path& path, uint32_t sample_rate,
                                     RecordingStoppedHandler on_stopped = {}, RecordingHoldHandler on_hold = {});

  const std::filesystem::path& path() const { return path_; }
  // Outlives the writer, which disposes of itself once its file is done.
  const std::shared_ptr<RecordingOutcome>& outcome() const { return outcome_; }

  void begin(uint32_t sample_rate) override;
  void append(const float* stereo, size_t frames) override;
  void finish() override;
  bool ended() const override { return ended_.load(std::memory_order_acquire); }
  // Frames the disk refused so far that wait in memory for room. Any thread.
  uint64_t held_frames() const { return held_frames_.load(std::memory_order_relaxed); }

  // At program exit: completes every running recording's file and waits for it. The writers
  // stay allocated (the audio thread may still append; those frames are dropped).
  static void finish_all_at_exit();
  // Waits until every released writer has completed its file (tests).
  static void wait_all_finished();

 private:
  WavRecorder(std::filesystem::path path, int fd, uint32_t sample_rate, RecordingStoppedHandler on_stopped,
              RecordingHoldHandler on_hold);
  ~WavRecorder() override;
  void writer_thread();
  // Writes or holds one chunk; false when the recording must end (`end_reason_` says why).
  bool store(const uint8_t* bytes, size_t size);
  // Offers what is held to the disk; false on an error that room cannot cure.
  bool write_held();
  void make_hold_fit_rate();
  // Tells `on_hold_` what changed in the hold since it last heard.
  void report_hold();
  double seconds_of(uint64_t bytes) const;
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
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> held_frames_{0};
  std::shared_ptr<RecordingOutcome> outcome_ = std::make_shared<RecordingOutcome>();
  RecordingStoppedHandler on_stopped_;
  RecordingHoldHandler on_hold_;
  // Writer thread only:
  uint64_t data_bytes_ = 0;
  HeldAudio held_;
  uint32_t held_rate_ = 0;   // the rate the hold was sized for
  int last_errno_ = 0;       // the last refused write
  std::string end_reason_;   // why the recording must end early
  std::optional<uint32_t> reported_left_;  // the seconds left last reported while holding
  std::thread thread_;
};

}  // namespace qv
