// The 392-byte telemetry record: a 40-byte header then four 88-byte deck records, all
// little-endian. Built by the render at a publish, read byte for byte by the front end.
#pragma once

#include <cstdint>
#include <span>

#include "audio/telemetry_buffer.h"
#include "common/little_endian.h"

namespace qv {

inline constexpr size_t kSnapshotHeaderBytes = 40;
inline constexpr size_t kDeckSnapshotBytes = 88;
static_assert(kSnapshotHeaderBytes + 4 * kDeckSnapshotBytes == kTelemetrySnapshotBytes);

namespace global_flags {
inline constexpr uint32_t kSandboxActive = 1u << 0;
inline constexpr uint32_t kAutomixActive = 1u << 1;
inline constexpr uint32_t kRecordingActive = 1u << 2;
inline constexpr uint32_t kAlwaysOn = 1u << 3;
inline constexpr uint32_t kDspGovernorThrottling = 1u << 4;
inline constexpr uint32_t kAudioFallbackActive = 1u << 5;
inline constexpr uint32_t kBoothLock = 1u << 6;
}  // namespace global_flags

struct SnapshotHeader {
  uint64_t sequence_number = 0;
  float master_clock_bpm = 0.0f;
  float crossfader_pos = 0.0f;
  float master_vu_peak_l = 0.0f;
  float master_vu_peak_r = 0.0f;
  float master_limiter_gr_db = 0.0f;
  float dsp_load_percent = 0.0f;
  uint32_t global_flags = 0;
  uint32_t sample_rate = 0;
};

inline void write_snapshot_header(std::span<uint8_t, kSnapshotHeaderBytes> out, const SnapshotHeader& h) {
  uint8_t* p = out.data();
  store_le(p + 0, h.sequence_number);
  store_le(p + 8, h.master_clock_bpm);
  store_le(p + 12, h.crossfader_pos);
  store_le(p + 16, h.master_vu_peak_l);
  store_le(p + 20, h.master_vu_peak_r);
  store_le(p + 24, h.master_limiter_gr_db);
  store_le(p + 28, h.dsp_load_percent);
  store_le(p + 32, h.global_flags);
  store_le(p + 36, h.sample_rate);
}

}  // namespace qv
