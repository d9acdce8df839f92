// Dispatch tests with a real engine in the AppState slot: the engine runs on the scripted
// output service (the headless clock while no device is scripted) with a render that records
// every command it takes from the ring before applying it, and can stop draining on request.
// Test thread, and the engine's driver thread inside taking_render.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/deck/deck_telemetry.h"
#include "audio/rezore.h"
#include "audio/telemetry_snapshot.h"
#include "command_fixture.h"
#include "wait_for.h"

namespace qv::test {

struct TakenCommands {
  std::mutex mutex;
  std::vector<RezoreCommand> list;
  // While set, the render takes nothing from the ring and renders silence.
  std::atomic<bool> hold{false};
  std::atomic<uint64_t> render_calls{0};

  void reset() {
    std::lock_guard lock(mutex);
    list.clear();
    hold = false;
  }
  std::vector<RezoreCommand> copy() {
    std::lock_guard lock(mutex);
    return list;
  }
};

inline TakenCommands& taken_commands() {
  static TakenCommands taken;
  return taken;
}

// The real render, with each command recorded on its way from the ring to the render state.
inline void taking_render(RenderState& state, float* out, size_t n_samples) {
  TakenCommands& taken = taken_commands();
  taken.render_calls += 1;
  if (taken.hold) {
    std::memset(out, 0, n_samples * sizeof(float));
    return;
  }
  RezoreCommand c;
  while (state.commands.pop(c)) {
    {
      std::lock_guard lock(taken.mutex);
      taken.list.push_back(c);
    }
    rezore_apply_command(state, c);
  }
  rezore_render(state, out, n_samples);
}

template <class T>
T snapshot_field(const TelemetryBytes& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

inline uint32_t deck_flags(const TelemetryBytes& bytes, size_t deck) {
  return snapshot_field<uint32_t>(bytes, kSnapshotHeaderBytes + kDeckSnapshotBytes * deck + deck_snapshot::kFlags);
}

// The header's global flags (byte 32).
inline uint32_t global_flags_of(const TelemetryBytes& bytes) { return snapshot_field<uint32_t>(bytes, 32); }

class EngineCommandFixture : public CommandFixture {
 protected:
  // How long a wait for the render may take before the test fails: a render thread on a loaded
  // two-core machine can be kept off a core for seconds; a passing wait ends at once.
  static constexpr std::chrono::seconds kRenderWait{30};

  void SetUp() override { taken_commands().reset(); }
  void TearDown() override { taken_commands().hold = false; }

  // Starts the engine on the scripted service and puts it in AppState's slot.
  AudioRezore& start_engine() {
    engine_ = audio_rezore_start(output_, AudioStartOptions{&taking_render});
    state().audio_rezore.set(engine_);
    return *engine_;
  }

  ParamBlock& params() { return *engine_->params; }

  std::vector<float> block_values() {
    std::vector<float> values(kParamBlockSize);
    for (size_t i = 0; i < kParamBlockSize; ++i) values[i] = params().get(i);
    return values;
  }

  // A snapshot from a render call that began after this call: its parameters are the ones
  // stored before. Two publishes on, since the first may come from a call already running.
  TelemetryBytes fresh_telemetry() {
    const uint64_t before = snapshot_field<uint64_t>(rezore_read_telemetry(*engine_), 0);
    TelemetryBytes bytes{};
    EXPECT_TRUE(wait_for(
        [&] {
          bytes = rezore_read_telemetry(*engine_);
          return snapshot_field<uint64_t>(bytes, 0) >= before + 2;
        },
        kRenderWait));
    return bytes;
  }

  // Stops the render draining the ring, once no render call that began before is still running.
  void hold_the_ring() {
    taken_commands().hold = true;
    const uint64_t calls = taken_commands().render_calls;
    EXPECT_TRUE(wait_for([&] { return taken_commands().render_calls >= calls + 2; }, kRenderWait));
  }

  // Every command the render took, once it has taken at least `count`.
  std::vector<RezoreCommand> taken_once(size_t count) {
    EXPECT_TRUE(wait_for([&] { return taken_commands().copy().size() >= count; }, kRenderWait));
    return taken_commands().copy();
  }

  std::shared_ptr<AudioRezore> engine_;
};

}  // namespace qv::test
