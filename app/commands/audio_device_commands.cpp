// Device listing, configuration and switching for the pages (event loop thread). The engine
// does the work under its own mutexes; these write the answers.
#include "app/commands/audio_device_commands.h"

#include "audio/rezore.h"
#include "common/json.h"

namespace qv {

std::string serialize_output_devices(const std::vector<OutputDeviceInfo>& devices) {
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const OutputDeviceInfo& d : devices) {
    writer.begin_object();
    writer.field("id", d.id);
    writer.field("name", d.name);
    writer.field("host_type", d.host_type);
    writer.field("max_channels", static_cast<uint32_t>(d.max_channels));
    writer.field("default_sample_rate", d.default_sample_rate);
    writer.field("is_default", d.is_default);
    writer.end_object();
  }
  writer.end_array();
  return out;
}

CommandAnswer serialize_audio_config_response(const Result<AudioConfig>& config) {
  if (!config) return CommandAnswer::error(config.error());
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.field("host_mode", config->host_mode);
  writer.field("device_id", config->device_id);
  writer.field("device_name", config->device_name);
  writer.field("sample_rate", config->sample_rate);
  writer.field("buffer_frames", config->buffer_frames);
  writer.end_object();
  return CommandAnswer::json(std::move(out));
}

CommandAnswer list_audio_devices(const CommandContext& ctx) {
  const std::shared_ptr<OutputService>& output = ctx.app.output();
  if (!output) return CommandAnswer::json("[]");
  std::vector<OutputDeviceInfo> devices = list_output_devices(*output);
  // A frozen sound server is an error to show, not an empty list that reads as "no devices".
  if (std::optional<std::string> quiet = output->not_answering()) return CommandAnswer::error(*quiet);
  return CommandAnswer::json(serialize_output_devices(devices));
}

CommandAnswer get_audio_config(const CommandContext& ctx) {
  return serialize_audio_config_response(audio_rezore_current_config(*ctx.engine));
}

CommandAnswer set_audio_device(const CommandContext& ctx, std::string device_id) {
  return serialize_audio_config_response(audio_rezore_set_device(*ctx.engine, device_id));
}

}  // namespace qv
