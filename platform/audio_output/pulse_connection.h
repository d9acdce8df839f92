// One connection to the PulseAudio server: a libpulse threaded main loop with its context.
// Built and destroyed on a control thread; libpulse runs the callbacks on the loop's thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace qv::pulse {

// Every wait on the server ends after this; a hung server must not hang the watchdog, nor a
// command that lists or opens devices for longer than this.
inline constexpr std::chrono::milliseconds kServerTimeout{2000};

class Connection {
 public:
  // Connects to `server` (empty: libpulse's default, which honours PULSE_SERVER); never spawns one.
  static Result<std::unique_ptr<Connection>> open(const std::string& server);

  // Disconnects and ends the loop's thread. Never call it from the loop's thread.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }

  // The loop's lock; every libpulse call outside the loop's thread is made under it.
  class Lock {
   public:
    explicit Lock(const Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // With the lock held: sleeps on the loop's signal until `done` answers true or the server
  // timeout passes. Answers false on timeout. Callbacks that change what `done` reads signal.
  bool wait_until(const std::function<bool()>& done) const;

  // With the lock held: waits for `op` to finish (it is unreferenced here). False on timeout.
  bool wait_for(pa_operation* op) const;

  // The context's last error as text.
  std::string error_text() const;

 private:
  Connection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace qv::pulse
