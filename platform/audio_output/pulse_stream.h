// A PulseAudio playback stream with a connection and loop thread of its own, so that dropping
// the stream ends exactly its thread. Built on a control thread; callbacks run on the loop thread.
#pragma once

#include <memory>
#include <string>

#include "platform/audio_output/output_service.h"
#include "platform/audio_output/pulse_output_service.h"

namespace qv::pulse {

// Connects a corked stream to `sink` (never moved to another sink: a lost sink fails the
// stream) and waits until the server has accepted it.
Result<std::unique_ptr<OutputStream>> build_stream(const std::string& server, const PulseSink& sink,
                                                   const StreamSettings& settings, AnyDataCallback data,
                                                   StreamErrorCallback error);

// Frames per callback when the caller leaves the size to the device: 10 ms.
constexpr uint32_t default_period_frames(uint32_t sample_rate) { return sample_rate / 100 > 0 ? sample_rate / 100 : 1; }

}  // namespace qv::pulse
