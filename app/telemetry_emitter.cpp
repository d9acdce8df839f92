/*
 * Turns the engine's newest telemetry snapshot into JSON text and emits it from a detached thread
 * that loops without end. A pass hands the governor flag to the stems manager first, then reads,
 * formats and emits the snapshot. The thread's closure shares ownership of the engine and the
 * stems manager, so both outlive the loop.
 */
#include "app/telemetry_emitter.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "audio/rezore.h"
#include "common/thread_name.h"
#include "stems/stems_manager.h"

namespace qv {

std::string telemetry_payload_json(const TelemetryBytes& bytes) {
  std::string out;
  // The exact worst case: three digits and a comma per byte, plus one, as the last byte has no
  // comma but two brackets are added.
  out.reserve(1 + 4 * bytes.size());
  out += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    char digits[4];
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(bytes[i]));
    out.append(digits, r.ptr);
  }
  out += ']';
  return out;
}

void telemetry_emitter_pass(const AppHandle& app, AudioRezore& engine, const std::function<void(bool)>& set_busy) {
  if (set_busy) set_busy(flag_set(engine.dsp_governor));
  app.emit(kTelemetryEvent, telemetry_payload_json(rezore_read_telemetry(engine)));
}

bool start_telemetry_emitter(const AppHandle& app, std::shared_ptr<AudioRezore> engine,
                             std::shared_ptr<StemsManager> stems) {
  std::thread thread;
  const bool started = start_named_thread(thread, "quorvane-telemetry-emitter", [app, engine, stems] {
    std::function<void(bool)> set_busy;
    // The raw pointer stays valid because the thread's own closure holds `stems`.
    if (stems) set_busy = [manager = stems.get()](bool busy) { manager->set_busy(busy); };
    using namespace std::chrono;
    constexpr auto kPeriod = milliseconds(8);
    // Paced against the clock, not by a fixed sleep after each pass, so the events keep a
    // steady 125 per second; after a stall the schedule starts afresh instead of bursting.
    auto next = steady_clock::now();
    for (;;) {
      telemetry_emitter_pass(app, *engine, set_busy);
      next += kPeriod;
      const auto now = steady_clock::now();
      // Being late by one period or less is caught up; with `next` at 108 ms and `now` at 120 ms,
      // the next pass runs at once and counts from 120.
      if (next < now - kPeriod) next = now;
      std::this_thread::sleep_until(next);
    }
  });
  if (started) thread.detach();
  return started;
}

}  // namespace qv
