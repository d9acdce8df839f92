// The output configuration record and the listing of output devices. Plain values, copied
// across threads under the engine's mutexes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

inline constexpr const char* kHostMode = "pulse_shared";
inline constexpr const char* kHostType = "PulseAudio";

struct AudioConfig {
  std::string host_mode = kHostMode;         // carried along, never interpreted
  std::optional<std::string> device_id;      // a device's id or name; none: the system default
  std::optional<std::string> device_name;    // after an open: the device that was opened
  uint32_t sample_rate = 48000;              // after an open: the device's own rate
  uint32_t buffer_frames = 256;              // 64 or more asks the device for this fixed size first
  friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

// The configuration at start, and the one every failure falls back to.
inline AudioConfig default_audio_config() { return AudioConfig{}; }

struct OutputDeviceInfo {
  std::string id;  // "Pulse#{position}::{name}"
  std::string name;
  std::string host_type = kHostType;
  uint16_t max_channels = 2;
  uint32_t default_sample_rate = 48000;
  bool is_default = false;
  friend bool operator==(const OutputDeviceInfo&, const OutputDeviceInfo&) = default;
};

}  // namespace qv
