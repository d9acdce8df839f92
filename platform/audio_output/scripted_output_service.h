// A scripted output service for tests: devices, formats, build and play errors, stream errors
// and hot-plug as the test sets them. Streams run on threads of their own, paced like a device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output/output_service.h"

namespace qv {

struct ScriptedDevice {
  std::string key;                  // the script's own handle for the device; unique
  std::optional<std::string> name;  // none: the name cannot be read
  bool is_output = true;
  std::optional<OutputFormat> format = OutputFormat{};  // none: the format cannot be read
  uint32_t default_buffer_frames = 480;
  bool refuses_fixed_size = false;
  std::string build_error;  // non-empty: every build on the device fails with it
  std::string play_error;   // non-empty: play fails with it
};

// One build request as the service received it.
struct ScriptedBuild {
  std::string device_key;
  StreamSettings settings;
  SampleFormat sample_format = SampleFormat::F32;
  bool succeeded = false;
};

// What one built stream did; the test reads it while the stream runs.
struct ScriptedStreamRecord {
  std::string device_key;
  StreamSettings settings;
  SampleFormat sample_format = SampleFormat::F32;
  uint32_t period_frames = 0;
  std::atomic<uint64_t> callbacks{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> dropped{false};
};

class ScriptedOutputService final : public OutputService {
 public:
  ScriptedOutputService() = default;
  ~ScriptedOutputService() override;

  // The device list in enumeration order; the default device by key (none: no default).
  void set_devices(std::vector<ScriptedDevice> devices, std::optional<std::string> default_key = {});
  void set_default(std::optional<std::string> default_key);
  // Non-empty: enumeration fails with this text.
  void set_enumeration_error(std::string text);
  // Removes the device; its running streams fail with `error_text` on their own threads.
  void unplug(const std::string& key, const std::string& error_text = "Device unplugged");
  // Adds a device at `position` (default: the end of the list).
  void plug(ScriptedDevice device, std::optional<size_t> position = {});
  // The device's running streams report `error_text` and stop asking for data.
  void fail_streams(const std::string& key, const std::string& error_text);
  // The device's running streams stop asking for data without reporting anything, as a
  // frozen sound server does.
  void stall_streams(const std::string& key);

  std::vector<ScriptedBuild> builds() const;
  std::vector<std::shared_ptr<ScriptedStreamRecord>> streams() const;
  // The streams built and not yet dropped.
  std::vector<std::shared_ptr<ScriptedStreamRecord>> live_streams() const;

  Result<std::vector<OutputDeviceRef>> output_devices() override;
  OutputDeviceRef default_output_device() override;
  Result<std::unique_ptr<OutputStream>> build_stream(const OutputDevice& device, const StreamSettings& settings,
                                                     AnyDataCallback data, StreamErrorCallback error) override;

  struct StreamCore;

 private:
  mutable std::mutex mutex_;
  std::vector<ScriptedDevice> devices_;
  std::optional<std::string> default_key_;
  std::string enumeration_error_;
  std::vector<ScriptedBuild> builds_;
  std::vector<std::shared_ptr<ScriptedStreamRecord>> streams_;
  std::vector<std::weak_ptr<StreamCore>> cores_;
};

}  // namespace qv
