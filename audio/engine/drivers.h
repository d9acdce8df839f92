// The engine's driver operations: opening a stream, the headless clock and the watchdog.
// Control threads only; every function marked so runs with engine.driver_mutex held.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/rezore.h"

namespace qv {

// An output device with the id it has in this enumeration.
struct IdentifiedDevice {
  OutputDeviceRef device;
  std::string id;
};

// "Pulse#{position}::{name}", "Unknown Device" standing in for an unreadable name.
std::string output_device_id(size_t position, const std::optional<std::string>& name);

// The output devices in the system's order with their ids, or the enumeration's error.
Result<std::vector<IdentifiedDevice>> identify_output_devices(OutputService& output);

// Driver lock held, drivers stopped. Opens a stream for `requested` and makes it the engine's
// stream; the render state (resting in its slot) is set to the device's rate and channels.
Status open_output_stream(AudioRezore& engine, const AudioConfig& requested);

// stream_mutex held. Adds the open stream's underflows since the last count to the engine's
// dropouts, timed now.
void count_stream_underflows(AudioRezore& engine);

// Driver lock held. Stops whatever drives the render: asks the headless clock to stop and
// waits for its thread, drops the stream. Afterwards the render state rests in its slot.
void stop_drivers(AudioRezore& engine);

// Driver lock held, drivers stopped. Clears headless_stop and starts "quorvane-headless-audio";
// a thread that cannot start leaves the engine without a driver, silently.
void start_headless_clock(AudioRezore& engine);

// Frames the headless clock renders per pass: 10 ms of audio.
uint32_t headless_pass_frames(uint32_t sample_rate);

// The headless clock's body: renders 10 ms of frames per pass, paced by the wall clock, until
// `stop` is set; gives the render state back to the slot before it ends. Its real-time set-up
// is left in `realtime`, if given.
void headless_audio_clock_thread(std::shared_ptr<RenderStateSlot> slot, EngineFlag stop, RenderFunction render,
                                 std::shared_ptr<RealtimeHandoff> realtime = nullptr);

// Starts "quorvane-audio-watchdog" with a weak reference to the engine; silently left out
// when the thread cannot start.
void start_audio_watchdog(const std::shared_ptr<AudioRezore>& engine);

// The watchdog's body: a tick every 500 ms until the engine is gone.
void audio_watchdog_thread(std::weak_ptr<AudioRezore> weak_engine, std::shared_ptr<WatchdogControl> control);

}  // namespace qv
