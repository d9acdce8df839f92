// Building and starting the engine, the device switch, and the handle's small operations.
// Control threads only.
#include <cstdio>

#include "audio/engine/drivers.h"
#include "audio/engine/output_callbacks.h"

namespace qv {
namespace {

// Builds the engine around one render state, starts a driver for it and later switches devices,
// reports state and shuts down. The state waits in a slot from which the output stream or the
// headless clock takes it, so each switch stops the running driver before opening another. Driver
// changes happen under driver_mutex, while the stream and the two configurations have locks of
// their own. The watchdog starts last and is stopped first.
EngineFlag make_flag() { return std::make_shared<std::atomic<uint8_t>>(0); }

}  // namespace

AudioRezore::AudioRezore(std::shared_ptr<ParamBlock> params_in, std::shared_ptr<RenderStateSlot> slot,
                         RezoreCommandRing::Producer commands, TelemetryBuffer::Reader telemetry,
                         EngineFlag audio_fallback_in, EngineFlag dsp_governor_in,
                         std::shared_ptr<OutputService> output_in, RenderFunction render_in)
    : params(std::move(params_in)),
      render_slot(std::move(slot)),
      headless_stop(make_flag()),
      stream_error(make_flag()),
      audio_fallback(std::move(audio_fallback_in)),
      dsp_governor(std::move(dsp_governor_in)),
      command_producer(std::move(commands)),
      telemetry_reader(std::move(telemetry)),
      current_config(default_audio_config()),
      preferred_config(default_audio_config()),
      clock(&steady_now_ns),
      output(std::move(output_in)),
      render(render_in) {}

// The watchdog goes first because a recovery still under way could start a driver after
// stop_drivers had run.
AudioRezore::~AudioRezore() {
  {
    // Setting stop under the mutex keeps the watchdog from missing it between testing the
    // condition and going to sleep.
    std::lock_guard lock(watchdog_control->mutex);
    watchdog_control->stop = true;
  }
  watchdog_control->wake.notify_all();
  if (watchdog_thread.joinable()) {
    // The watchdog may hold the last reference during a tick; it then ends on its own right after.
    if (watchdog_thread.get_id() == std::this_thread::get_id()) {
      // Joining itself would fail. The detached thread shares ownership of its control block, so
      // it can still read stop there once the engine is gone.
      watchdog_thread.detach();
    } else {
      watchdog_thread.join();
    }
  }
  std::lock_guard drivers(driver_mutex);
  stop_drivers(*this);
}

// Returns a running engine even when no device opens: the headless clock then drives the render
// and audio_fallback is set.
std::shared_ptr<AudioRezore> audio_rezore_start(std::shared_ptr<OutputService> output,
                                                const AudioStartOptions& options) {
  std::shared_ptr<ParamBlock> params = make_param_block();
  auto [command_producer, command_consumer] = RezoreCommandRing::make();
  auto [telemetry_writer, telemetry_reader] = TelemetryBuffer::make();
  EngineFlag dsp_governor = make_flag();
  EngineFlag audio_fallback = make_flag();

  // The rate and channel count are a starting point: open_output_stream sets the device's own, and
  // the headless clock uses what the state holds.
  RenderState state = rezore_new(48000, 2, params, std::move(command_consumer), std::move(telemetry_writer));
  // The state and the engine share these flags, so a change made on one side is seen by the other.
  state.dsp_governor = dsp_governor;
  state.audio_fallback = audio_fallback;
  auto slot = std::make_shared<RenderStateSlot>(std::move(state));

  auto engine = std::make_shared<AudioRezore>(std::move(params), std::move(slot), std::move(command_producer),
                                              std::move(telemetry_reader), std::move(audio_fallback),
                                              std::move(dsp_governor), std::move(output), options.render);
  if (options.clock) engine->clock = options.clock;
  // Must be in place before a driver starts, since the callbacks and the headless clock copy this
  // pointer when they are created.
  engine->realtime = std::make_shared<RealtimeHandoff>(options.ask_fifo);
  {
    std::lock_guard drivers(engine->driver_mutex);
    if (Status opened = open_output_stream(*engine, default_audio_config()); !opened) {
      std::fprintf(stderr, "[Quorvane Audio] Hardware audio stream unavailable (%s), starting headless clock fallback.\n",
                   opened.error().c_str());
      engine->audio_fallback->store(1, std::memory_order_relaxed);
      start_headless_clock(*engine);
    }
  }
  start_audio_watchdog(engine);
  return engine;
}

// On success the new device also becomes the preferred one. On failure the engine goes to the
// default device or the headless clock, yet the caller still gets the error of the requested
// device.
Result<AudioConfig> audio_rezore_set_device(AudioRezore& engine, const std::string& device_id) {
  AudioConfig requested = audio_rezore_current_config(engine);
  // Only the device changes; host mode and requested buffer size carry over from the current
  // configuration.
  requested.device_id = device_id;
  std::lock_guard drivers(engine.driver_mutex);
  // The old stream has to give the render state back first; otherwise the new rate could not be
  // set on it and the new callback would find the slot empty.
  stop_drivers(engine);
  Status opened = open_output_stream(engine, requested);
  if (opened) {
    AudioConfig now;
    {
      std::lock_guard current(engine.current_config_mutex);
      now = engine.current_config;
      std::lock_guard preferred(engine.preferred_config_mutex);
      // Reached only after a successful open, so after a failed switch the watchdog keeps trying
      // to return to the earlier preferred device.
      engine.preferred_config = now;
    }
    engine.audio_fallback->store(0, std::memory_order_relaxed);
    return now;
  }
  engine.audio_fallback->store(1, std::memory_order_relaxed);
  if (!open_output_stream(engine, default_audio_config())) start_headless_clock(engine);
  return std::move(opened).take_error();
}

Status rezore_send_command(AudioRezore& engine, RezoreCommand command) {
  return engine.command_producer.send(std::move(command));
}

TelemetryBytes rezore_read_telemetry(AudioRezore& engine) { return engine.telemetry_reader.read(); }

// The caller holds stream_mutex. The stream reports a running total, so only the growth is added:
// with 3 counted and a total of 5, 2 dropouts are recorded at the current time.
void count_stream_underflows(AudioRezore& engine) {
  if (!engine.stream) return;
  const uint64_t total = engine.stream->underflow_count();
  // Also keeps the unsigned subtraction below from wrapping if the total were ever smaller.
  if (total <= engine.stream_underflows_counted) return;
  engine.dropouts.add(total - engine.stream_underflows_counted, engine.clock());
  engine.stream_underflows_counted = total;
}

uint64_t audio_rezore_recent_dropouts(AudioRezore& engine) {
  {
    // Counts first, so underflows since the last watchdog tick are in the answer.
    std::lock_guard lock(engine.stream_mutex);
    count_stream_underflows(engine);
  }
  return engine.dropouts.in_last_minute(engine.clock());
}

// Judged by the absence of a stream alone, so it is also true for the moment between two streams
// during a switch.
bool audio_rezore_on_headless_clock(AudioRezore& engine) {
  std::lock_guard lock(engine.stream_mutex);
  return !engine.stream;
}

// Returns a copy made under the lock, so the caller can use it while a switch replaces the
// original.
AudioConfig audio_rezore_current_config(const AudioRezore& engine) {
  std::lock_guard lock(engine.current_config_mutex);
  return engine.current_config;
}

AudioConfig audio_rezore_preferred_config(const AudioRezore& engine) {
  std::lock_guard lock(engine.preferred_config_mutex);
  return engine.preferred_config;
}

}  // namespace qv
