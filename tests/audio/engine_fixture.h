// A started engine on the scripted output service, with the probe render injected into its
// drivers. Dropping the fixture drops the engine (and with it every thread it started).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "audio/rezore.h"
#include "platform/audio_output/scripted_output_service.h"
#include "render_probe.h"
#include "wait_for.h"

namespace qv::test {

// Whether the engine's captured log holds `line`.
inline bool log_has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

inline ScriptedDevice scripted_device(std::string key, std::string name, uint32_t rate = 48000, uint16_t channels = 2,
                                      SampleFormat format = SampleFormat::F32) {
  ScriptedDevice d;
  d.key = std::move(key);
  d.name = std::move(name);
  d.format = OutputFormat{rate, channels, format};
  return d;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { render_probe().reset(); }
  void TearDown() override { engine.reset(); }

  AudioRezore& start() {
    engine = audio_rezore_start(fake, AudioStartOptions{&probe_render});
    return *engine;
  }

  // Keys of the devices whose streams run now.
  std::vector<std::string> live_devices() const {
    std::vector<std::string> keys;
    for (const auto& s : fake->live_streams()) keys.push_back(s->device_key);
    return keys;
  }

  // The bound leaves room for a loaded sanitizer run; on an idle machine these take under 2 s.
  bool settles(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return wait_for(pred, timeout);
  }

  bool fallback() const { return flag_set(engine->audio_fallback); }
  AudioConfig current() const { return audio_rezore_current_config(*engine); }

  std::shared_ptr<ScriptedOutputService> fake = std::make_shared<ScriptedOutputService>();
  std::shared_ptr<AudioRezore> engine;
};

}  // namespace qv::test
