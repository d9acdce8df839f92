// The watchdog "quorvane-audio-watchdog": recovers from a failed stream (preferred
// configuration, else the default one, else the headless clock) and, while on a fallback,
// switches back to the preferred device when it is listed again. A stream that stops asking for
// data for a second counts as failed. It also dates the streams' underflows and asks RealtimeKit
// for each new render thread the kernel refused real-time. One tick every 500 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "audio/engine/drivers.h"
#include "audio/engine/output_callbacks.h"
#include "common/thread_name.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kTickPeriod{500};
constexpr uint32_t kSwitchBackEveryTicks = 4;
constexpr int64_t kStallNs = 1'000'000'000;
// A new stream is not judged for this long after play: a sink may hold the first periods for
// a whole block of its idle latency before it adopts the stream's (a PulseAudio null sink
// held them for up to 2 s), so a slow start is not taken for a frozen server.
constexpr int64_t kStartAllowanceNs = 2'000'000'000;

// True when the open stream has not asked for data for kStallNs, counted from its last
// callback or from the end of its start allowance, whichever is later. A frozen sound server
// stops the callbacks without raising any error.
bool stream_stalled(AudioRezore& engine) {
  std::lock_guard lock(engine.stream_mutex);
  if (!engine.stream || !engine.stream_heartbeat) return false;
  const StreamHeartbeat& heartbeat = *engine.stream_heartbeat;
  const int64_t last = heartbeat.last_callback_ns.load(std::memory_order_relaxed);
  const int64_t since = std::max(last, heartbeat.playing_since_ns + kStartAllowanceNs);
  return steady_now_ns() - since > kStallNs;
}

// Driver lock held, drivers stopped: the default configuration, else the headless clock;
// either way the engine is on a fallback.
void fall_back(AudioRezore& engine) {
  const bool opened = open_output_stream(engine, default_audio_config()).ok();
  engine.audio_fallback->store(1, std::memory_order_relaxed);
  if (!opened) start_headless_clock(engine);
}

void recover(AudioRezore& engine) {
  std::fprintf(stderr, "[Quorvane Audio Watchdog] Stream error detected; initiating hot-plug recovery...\n");
  std::lock_guard drivers(engine.driver_mutex);
  stop_drivers(engine);
  const AudioConfig preferred = audio_rezore_preferred_config(engine);
  if (open_output_stream(engine, preferred)) {
    engine.audio_fallback->store(0, std::memory_order_relaxed);
    return;
  }
  fall_back(engine);
}

void switch_back_if_listed(AudioRezore& engine) {
  const AudioConfig preferred = audio_rezore_preferred_config(engine);
  if (!preferred.device_id) return;
  const std::string& wanted = *preferred.device_id;
  bool listed = false;
  for (const OutputDeviceInfo& d : list_output_devices(*engine.output)) {
    if (d.id == wanted || d.name == wanted) listed = true;
  }
  if (!listed) return;
  std::fprintf(stderr, "[Quorvane Audio Watchdog] Preferred device '%s' reconnected; switching back...\n",
               wanted.c_str());
  std::lock_guard drivers(engine.driver_mutex);
  stop_drivers(engine);
  if (open_output_stream(engine, preferred)) {
    engine.audio_fallback->store(0, std::memory_order_relaxed);
    return;
  }
  fall_back(engine);
}

}  // namespace

void audio_watchdog_thread(std::weak_ptr<AudioRezore> weak_engine, std::shared_ptr<WatchdogControl> control) {
  uint32_t tick = 0;
  for (;;) {
    {
      std::shared_ptr<AudioRezore> engine = weak_engine.lock();
      if (!engine) return;
      ++tick;
      {
        std::lock_guard lock(engine->stream_mutex);
        count_stream_underflows(*engine);  // dated to this tick, not to the next health check
      }
      finish_realtime_setup(*engine->realtime);  // a render thread started since the last tick
      // acq_rel: takes the error raised by a callback and clears it in one step, so an error
      // raised during this recovery is seen at the next tick.
      if (engine->stream_error->exchange(0, std::memory_order_acq_rel) != 0) {
        recover(*engine);
      } else if (stream_stalled(*engine)) {
        std::fprintf(stderr, "[Quorvane Audio Stream Error] No audio callbacks for 1 s\n");
        recover(*engine);
      } else if (flag_set(engine->audio_fallback) && tick % kSwitchBackEveryTicks == 0) {
        switch_back_if_listed(*engine);
      }
    }
    std::unique_lock lock(control->mutex);
    if (control->wake.wait_for(lock, kTickPeriod, [&] { return control->stop; })) return;
  }
}

void start_audio_watchdog(const std::shared_ptr<AudioRezore>& engine) {
  (void)start_named_thread(engine->watchdog_thread, "quorvane-audio-watchdog",
                           [weak = std::weak_ptr<AudioRezore>(engine), control = engine->watchdog_control] {
                             audio_watchdog_thread(weak, control);
                           });
}

}  // namespace qv
