// Starts the engine on a test's PulseAudio server. A server kept off the processor past the
// connection timeout leaves the engine on the headless clock, where by design it stays; a test
// of the stream learns nothing from such a start, so it is made again with a fresh output.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "audio/rezore.h"
#include "platform/audio_output/pulse_output_service.h"

namespace qv::test {

inline std::shared_ptr<AudioRezore> start_engine_on_pulse(const std::string& address,
                                                          const AudioStartOptions& options = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto engine = audio_rezore_start(std::make_shared<PulseOutputService>(address), options);
    if (!flag_set(engine->audio_fallback) || std::chrono::steady_clock::now() > deadline) return engine;
  }
}

}  // namespace qv::test
