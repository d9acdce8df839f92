// The engine handle (AudioRezore): what the rest of the program holds of the audio engine, and
// the operations on it. Any control thread uses it (start-up, commands, controllers, the
// watchdog); only the drivers it starts touch the render state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/command_ring.h"
#include "audio/engine/audio_config.h"
#include "audio/engine/dropout_window.h"
#include "audio/engine/realtime_thread.h"
#include "audio/engine/render_state_slot.h"
#include "audio/param_block.h"
#include "audio/telemetry_buffer.h"
#include "common/result.h"
#include "platform/audio_output/output_service.h"

namespace qv {

// A one-byte engine flag in a cell of its own: the render state and the stream callbacks keep
// references to some of them. Set when non-zero.
using EngineFlag = std::shared_ptr<std::atomic<uint8_t>>;

inline bool flag_set(const EngineFlag& flag) {
  // relaxed: each flag is an independent status bit; no data is published through it.
  return flag->load(std::memory_order_relaxed) != 0;
}

struct StreamHeartbeat;  // audio/engine/output_callbacks.h

// The watchdog's wake-up: its 500 ms sleep ends early when the engine goes away.
struct WatchdogControl {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
};

struct AudioRezore {
  AudioRezore(std::shared_ptr<ParamBlock> params, std::shared_ptr<RenderStateSlot> slot,
              RezoreCommandRing::Producer commands, TelemetryBuffer::Reader telemetry, EngineFlag audio_fallback,
              EngineFlag dsp_governor, std::shared_ptr<OutputService> output, RenderFunction render);
  // Stops the watchdog, the headless clock and the stream, and lets the render state go (with
  // its retire thread). The running program never drops its engine; tests do.
  ~AudioRezore();
  AudioRezore(const AudioRezore&) = delete;
  AudioRezore& operator=(const AudioRezore&) = delete;

  std::shared_ptr<ParamBlock> params;
  std::shared_ptr<RenderStateSlot> render_slot;
  EngineFlag headless_stop;   // asks a running headless clock to stop
  EngineFlag stream_error;    // set by a stream's error callback; taken by the watchdog
  EngineFlag audio_fallback;  // on the fallback configuration or the headless clock
  EngineFlag dsp_governor;    // written by the render's load governor
  CommandSender command_producer;
  TelemetryReader telemetry_reader;

  // Lock order: current_config before preferred_config; neither is held while taking another
  // engine mutex except that pair.
  mutable std::mutex current_config_mutex;
  AudioConfig current_config;    // the configuration of the stream now open
  mutable std::mutex preferred_config_mutex;
  AudioConfig preferred_config;  // where recovery returns; changed only by a successful switch

  std::mutex stream_mutex;
  std::unique_ptr<OutputStream> stream;
  std::shared_ptr<StreamHeartbeat> stream_heartbeat;  // the open stream's; under stream_mutex
  uint64_t stream_underflows_counted = 0;             // of the open stream, in `dropouts`; under stream_mutex

  // Every stream's underflows, timed by `clock` (steady nanoseconds; set before any driver
  // starts, a test's own clock in tests) when the watchdog or a driver change notices them.
  std::function<int64_t()> clock;
  DropoutWindow dropouts;

  // The drivers. `driver_mutex` serialises everything that stops or starts a driver (device
  // switch, recovery, switch back, start of the headless clock) and is taken before any other
  // engine mutex; so exactly one driver runs, and a new one starts only once the render state
  // is back in its slot.
  std::shared_ptr<OutputService> output;
  RenderFunction render;
  std::mutex driver_mutex;
  std::thread headless_thread;  // under driver_mutex
  // Where each new render thread leaves its kernel id for the watchdog to ask RealtimeKit.
  std::shared_ptr<RealtimeHandoff> realtime = std::make_shared<RealtimeHandoff>();
  std::shared_ptr<WatchdogControl> watchdog_control = std::make_shared<WatchdogControl>();
  std::thread watchdog_thread;
};

// Test hooks for the drivers: `render` replaces rezore_render (a known signal, a frame count);
// `clock`, when set, times the dropouts instead of the steady clock; `ask_fifo` replaces the
// render threads' SCHED_FIFO request.
struct AudioStartOptions {
  RenderFunction render = &rezore_render;
  std::function<int64_t()> clock;
  FifoScheduler ask_fifo = &pthread_setschedparam;
};

// Builds the engine and starts its output on `output`'s default device, else the headless
// clock, then the watchdog. Never fails.
std::shared_ptr<AudioRezore> audio_rezore_start(std::shared_ptr<OutputService> output,
                                                const AudioStartOptions& options = {});

// Pushes one command into the render's ring ("Audio engine command ring buffer full" when full).
Status rezore_send_command(AudioRezore& engine, RezoreCommand command);

// The newest telemetry snapshot (392 zero bytes before the first publish).
TelemetryBytes rezore_read_telemetry(AudioRezore& engine);

// How many dropouts (underflows of the output) the last 60 s had, the open stream's newest ones
// included.
uint64_t audio_rezore_recent_dropouts(AudioRezore& engine);

// Whether no output stream is open, so the headless clock paces the render in silence.
bool audio_rezore_on_headless_clock(AudioRezore& engine);

// Copies of the configurations, each taken under its mutex.
AudioConfig audio_rezore_current_config(const AudioRezore& engine);
AudioConfig audio_rezore_preferred_config(const AudioRezore& engine);

// The output devices with their ids, in the system's order; empty when enumeration fails.
std::vector<OutputDeviceInfo> list_output_devices(OutputService& output);

// Moves the engine to the device with this id or name. On success the new configuration
// becomes the preferred one and is answered; on failure the error is answered and the engine
// runs on the default configuration (fallback flag set), else on the headless clock.
Result<AudioConfig> audio_rezore_set_device(AudioRezore& engine, const std::string& device_id);

}  // namespace qv
