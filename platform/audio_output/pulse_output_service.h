// The output service on PulseAudio (or PipeWire's PulseAudio server): sinks are the output
// devices. Called from the engine's control threads; each stream runs on its own loop thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_output/output_service.h"

namespace qv {

namespace pulse {
class Connection;
}

// A sink as seen at enumeration.
struct PulseSink {
  std::string name;         // the server's unique sink name, used to connect
  std::string description;  // what the user sees
  pa_sample_spec sample_spec{};
  pa_channel_map channel_map{};
};

class PulseOutputDevice final : public OutputDevice {
 public:
  explicit PulseOutputDevice(PulseSink sink) : sink_(std::move(sink)) {}
  // The sink's description, or its name when it has none.
  Result<std::string> name() const override;
  bool is_output() const override { return true; }
  Result<OutputFormat> default_format() const override;
  const PulseSink& sink() const { return sink_; }

 private:
  PulseSink sink_;
};

class PulseOutputService final : public OutputService {
 public:
  // `server` as libpulse takes it ("unix:/run/…/native"); empty for libpulse's default.
  explicit PulseOutputService(std::string server = {}) : server_(std::move(server)) {}

  Result<std::vector<OutputDeviceRef>> output_devices() override;
  OutputDeviceRef default_output_device() override;
  Result<std::unique_ptr<OutputStream>> build_stream(const OutputDevice& device, const StreamSettings& settings,
                                                     AnyDataCallback data, StreamErrorCallback error) override;
  std::optional<std::string> not_answering() const override;

 private:
  // A connection, or an error at once while a server that did not answer is given time before
  // it is asked again: a frozen server costs a command one timeout, not one per query.
  Result<std::unique_ptr<pulse::Connection>> connect();
  // Starts that time when `error` says the server did not answer.
  void note(const std::string& error);

  std::string server_;
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point quiet_until_{};
};

}  // namespace qv
