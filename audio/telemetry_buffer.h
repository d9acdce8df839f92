// The 392-byte telemetry record travels from the render to its readers through a triple
// buffer. Readers share one mutex among themselves; the render never waits.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "audio/triple_buffer.h"

namespace qv {

inline constexpr size_t kTelemetrySnapshotBytes = 392;
using TelemetryBytes = std::array<uint8_t, kTelemetrySnapshotBytes>;
using TelemetryBuffer = TripleBuffer<TelemetryBytes>;

class TelemetryReader {
 public:
  TelemetryReader() = default;
  explicit TelemetryReader(TelemetryBuffer::Reader reader) : reader_(std::move(reader)) {}

  // The newest published record, the previous one again when nothing new was published,
  // 392 zero bytes before the first publish.
  TelemetryBytes read() {
    std::lock_guard lock(mutex_);  // leaf lock
    return reader_.read();
  }

 private:
  std::mutex mutex_;
  TelemetryBuffer::Reader reader_;
};

}  // namespace qv
