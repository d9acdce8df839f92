// Device ids, the device listing and opening the output stream. Runs on control threads: the
// start-up thread, a command's thread (device switch) or the watchdog.
#include <algorithm>
#include <cstdio>

#include "audio/engine/drivers.h"
#include "audio/engine/output_callbacks.h"

namespace qv {
namespace {

// Numbers the listed output devices, describes them to callers and opens the first one that will
// play. An open numbers the listing, orders it into candidates and tries each with the requested
// buffer size, then with none. The resting render state is set to a device's rate and channels
// before its stream is built, so drivers must be stopped first. Success installs the stream, its
// heartbeat and the configuration under their locks; failure returns the last recorded error and
// leaves the engine's stream and configuration as they were.
std::optional<std::string> readable_name(const OutputDevice& device) {
  auto name = device.name();
  if (!name) return std::nullopt;
  return std::move(*name);
}

// The candidates of an open, in the order they are tried; the error when none is wanted.
Result<std::vector<IdentifiedDevice>> choose_candidates(OutputService& output, std::vector<IdentifiedDevice> devices,
                                                        const AudioConfig& requested) {
  std::vector<IdentifiedDevice> candidates;
  if (!requested.device_id) {
    // The default device's name first (every device bearing it), then all the others.
    std::optional<std::string> default_name;
    if (OutputDeviceRef d = output.default_output_device()) default_name = readable_name(*d);
    // With devices A, B and C and the default named B, the order becomes B, A, C, so an open still
    // succeeds on another device when the default one refuses.
    for (const IdentifiedDevice& d : devices) {
      if (readable_name(*d.device) == default_name) candidates.push_back(d);
    }
    for (const IdentifiedDevice& d : devices) {
      // Ids are compared rather than names, because several devices may share a name while the
      // position inside the id keeps them apart.
      const bool taken = std::any_of(candidates.begin(), candidates.end(),
                                     [&](const IdentifiedDevice& c) { return c.id == d.id; });
      if (!taken) candidates.push_back(d);
    }
    return candidates;
  }
  const std::string& wanted = *requested.device_id;
  for (const IdentifiedDevice& d : devices) {
    // The wanted text may be an id or a plain name. A name shared by several devices makes all of
    // them candidates, in listing order; a device without a readable name can match by id only.
    if (d.id == wanted || readable_name(*d.device) == wanted) candidates.push_back(d);
  }
  if (candidates.empty()) return make_error("Requested output audio device not found");
  return candidates;
}

// Each build attempt needs its own callback, as the stream takes it over. Every format but F32
// gets the 16-bit callback, so the caller must have turned Other away before.
AnyDataCallback make_data_callback(AudioRezore& engine, SampleFormat format, uint16_t channels,
                                   std::shared_ptr<StreamHeartbeat> heartbeat) {
  if (format == SampleFormat::F32) {
    return output_callback_f32(engine.render_slot, engine.render, channels, std::move(heartbeat), engine.realtime);
  }
  return output_callback_i16(engine.render_slot, engine.render, channels, std::move(heartbeat), engine.realtime);
}

}  // namespace

// Position 0 with the name "Speakers" gives "Pulse#0::Speakers". The id depends on the place in
// the listing, so the same device gets another id when devices before it come or go.
std::string output_device_id(size_t position, const std::optional<std::string>& name) {
  return "Pulse#" + std::to_string(position) + "::" + name.value_or("Unknown Device");
}

// Numbers the whole listing, devices that are not outputs included. list_output_devices counts the
// same way, so an id shown there matches here as long as the listing has not changed.
Result<std::vector<IdentifiedDevice>> identify_output_devices(OutputService& output) {
  auto devices = output.output_devices();
  if (!devices) return std::move(devices).take_error();
  std::vector<IdentifiedDevice> out;
  out.reserve(devices->size());
  for (size_t i = 0; i < devices->size(); ++i) {
    OutputDeviceRef& d = (*devices)[i];
    out.push_back(IdentifiedDevice{d, output_device_id(i, readable_name(*d))});
  }
  return out;
}

// A failed listing gives an empty list, not an error. A device without a readable default format
// is still listed, with its channel and rate fields left at their initial values.
std::vector<OutputDeviceInfo> list_output_devices(OutputService& output) {
  std::optional<std::string> default_name;
  if (OutputDeviceRef d = output.default_output_device()) default_name = readable_name(*d);
  auto devices = output.output_devices();
  if (!devices) return {};
  std::vector<OutputDeviceInfo> out;
  for (size_t i = 0; i < devices->size(); ++i) {
    const OutputDevice& device = *(*devices)[i];
    const std::optional<std::string> name = readable_name(device);
    OutputDeviceInfo info;
    info.id = output_device_id(i, name);
    info.name = name.value_or("Unknown Device");
    if (device.is_output()) {
      if (auto format = device.default_format()) {
        info.max_channels = format->channels;
        info.default_sample_rate = format->sample_rate;
      }
    }
    // Two empty optionals compare equal, so without the has_value check every nameless device
    // would be marked as default when the default's name is unknown. Devices sharing the default's
    // name are all marked.
    info.is_default = default_name.has_value() && default_name == name;
    out.push_back(std::move(info));
  }
  return out;
}

Status open_output_stream(AudioRezore& engine, const AudioConfig& requested) {
  auto devices = identify_output_devices(*engine.output);
  if (!devices) return std::move(devices).take_error();
  if (devices->empty()) return make_error("No output audio device found");
  auto candidates = choose_candidates(*engine.output, std::move(*devices), requested);
  if (!candidates) return std::move(candidates).take_error();

  // Returned as it stands when candidates were only skipped for not being outputs or having no
  // usable format; later failures overwrite it.
  std::string last_error = "No compatible output stream!";
  for (const IdentifiedDevice& candidate : *candidates) {
    const OutputDevice& device = *candidate.device;
    if (!device.is_output()) continue;
    auto format_read = device.default_format();
    // A device that reports no channels or no rate has no usable format either.
    if (!format_read || format_read->channels == 0 || format_read->sample_rate == 0) continue;
    const OutputFormat format = *format_read;
    if (format.sample_format == SampleFormat::Other) {
      last_error = "Unsupported sample format";
      continue;
    }
    // The state rests in its slot: the caller stopped every driver first.
    engine.render_slot->with_resting_state(
        [&](RenderState& state) { rezore_set_sample_rate(state, format.sample_rate, format.channels); });

    std::vector<std::optional<uint32_t>> sizes;
    // A request of 256 frames is tried as 256 and then without a size; one of 32 is below the
    // limit and goes straight to the attempt without a size.
    if (requested.buffer_frames >= 64) sizes.push_back(requested.buffer_frames);
    sizes.push_back(std::nullopt);
    for (const std::optional<uint32_t>& size : sizes) {
      const StreamSettings settings{format.channels, format.sample_rate, size};
      // A fresh heartbeat for each attempt keeps the callback of a failed stream from stamping the
      // one the watchdog will read.
      auto heartbeat = std::make_shared<StreamHeartbeat>();
      auto built = engine.output->build_stream(
          device, settings, make_data_callback(engine, format.sample_format, format.channels, heartbeat),
          audio_stream_error_callback(engine.stream_error));
      if (!built) {
        last_error = built.error();
        continue;
      }
      std::unique_ptr<OutputStream> stream = std::move(*built);
      if (Status played = stream->play(); !played) {
        last_error = played.error();
        continue;  // dropping the stream gives back whatever its callback took
      }
      // Must be set before the heartbeat is stored in the engine below: the field is not atomic,
      // and the watchdog reads it under stream_mutex.
      heartbeat->playing_since_ns = steady_now_ns();

      const std::string device_name = readable_name(device).value_or("Audio Device");
      std::fprintf(stderr, "[Quorvane Audio] Opened stream '%s' (%u Hz, %u ch)\n", candidate.id.c_str(),
                   format.sample_rate, static_cast<unsigned>(format.channels));
      std::unique_ptr<OutputStream> replaced;
      {
        std::lock_guard lock(engine.stream_mutex);
        // The old stream's underflows are added while it is still installed; the counter then
        // restarts at 0 for the new stream.
        count_stream_underflows(engine);
        replaced = std::exchange(engine.stream, std::move(stream));
        engine.stream_underflows_counted = 0;
        engine.stream_heartbeat = std::move(heartbeat);
      }
      replaced.reset();  // outside the lock: dropping waits for that stream's thread
      {
        std::lock_guard lock(engine.current_config_mutex);
        // Keeps the device id as requested, not the candidate's, so a request for the default
        // stays without an id; the name and rate are those really opened.
        engine.current_config = AudioConfig{requested.host_mode, requested.device_id, device_name, format.sample_rate,
                                            requested.buffer_frames};
      }
      return {};
    }
  }
  return make_error(last_error);
}

}  // namespace qv
