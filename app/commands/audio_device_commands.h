// The audio device commands of the settings page: the output devices, the engine's output
// configuration, and the switch to another device. Event loop thread; the switch blocks it
// while the engine reopens its output.
#pragma once

#include <string>
#include <vector>

#include "app/command_context.h"
#include "audio/engine/audio_config.h"
#include "common/result.h"
#include "platform/command_answer.h"

namespace qv {

// [{"id","name","host_type","max_channels","default_sample_rate","is_default"},…] in list order.
std::string serialize_output_devices(const std::vector<OutputDeviceInfo>& devices);
// {"host_mode","device_id","device_name","sample_rate","buffer_frames"}, or the error's text
// as the failure answer.
CommandAnswer serialize_audio_config_response(const Result<AudioConfig>& config);

// Works without AppState and before the engine: asks the sound system directly. An empty list
// when there is no sound system or it cannot be asked.
CommandAnswer list_audio_devices(const CommandContext& ctx);
CommandAnswer get_audio_config(const CommandContext& ctx);
// The configuration in force after the switch, or the switch's error; on an error the engine
// has already moved to its fallback output.
CommandAnswer set_audio_device(const CommandContext& ctx, std::string device_id);

}  // namespace qv
