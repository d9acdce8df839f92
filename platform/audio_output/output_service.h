// The output-service interface: what the engine needs of a sound system (devices, their
// shared format, streams with a data and an error callback). Called from the engine's control
// threads; callbacks run on each stream's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace qv {

enum class SampleFormat : uint8_t { F32, I16, Other };

// The format the sound system mixes a device's clients in: the stream is opened in it.
struct OutputFormat {
  uint32_t sample_rate = 48000;
  uint16_t channels = 2;
  SampleFormat sample_format = SampleFormat::F32;
};

// One device as the service found it at enumeration. Its answers may change over time
// (a device can lose its name or its format), so callers ask again when they need a value.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual Result<std::string> name() const = 0;
  // Whether the device is an output (render) endpoint.
  virtual bool is_output() const = 0;
  virtual Result<OutputFormat> default_format() const = 0;
};
using OutputDeviceRef = std::shared_ptr<const OutputDevice>;

// Fills one interleaved buffer of the stream's sample format; called on the stream's thread.
template <class Sample>
class DataCallback {
 public:
  using sample_type = Sample;
  virtual ~DataCallback() = default;
  virtual void fill(std::span<Sample> interleaved) = 0;
};
// The alternative held chooses the stream's sample format.
using AnyDataCallback = std::variant<std::unique_ptr<DataCallback<float>>, std::unique_ptr<DataCallback<int16_t>>>;

// Told once per failure of a running stream (device lost, server gone), with a text.
using StreamErrorCallback = std::function<void(std::string_view)>;

struct StreamSettings {
  uint16_t channels = 2;
  uint32_t sample_rate = 48000;
  // A fixed number of frames per callback, or none for the device's own period.
  std::optional<uint32_t> buffer_frames;
};

// A built stream. Destroying it stops it: its thread ends and both callbacks are destroyed
// before the destructor returns. Never destroy it from its own callback.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual Status play() = 0;
  // Buffer underruns the sound system reported since the stream was built.
  virtual uint64_t underflow_count() const { return 0; }
};

class OutputService {
 public:
  virtual ~OutputService() = default;
  // The output devices in the system's order, or the enumeration's error text.
  virtual Result<std::vector<OutputDeviceRef>> output_devices() = 0;
  // The system's default output device, or null when there is none.
  virtual OutputDeviceRef default_output_device() = 0;
  // Builds a stream on `device`; the callbacks are destroyed before an error is answered.
  virtual Result<std::unique_ptr<OutputStream>> build_stream(const OutputDevice& device, const StreamSettings& settings,
                                                             AnyDataCallback data, StreamErrorCallback error) = 0;
  // The error text while the sound server does not answer (it was just waited for in vain);
  // nothing while it answers or simply is not there.
  virtual std::optional<std::string> not_answering() const { return std::nullopt; }
};

}  // namespace qv
