// PulseAudio connection set-up and the timed waits of the control threads.
#include "platform/audio_output/pulse_connection.h"

#include <pulse/rtclock.h>

namespace qv::pulse {
namespace {

void signal_loop(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// Lives on the stack of wait_until, so the timer event that points to it must be freed before that
// function returns.
struct Timeout {
  pa_threaded_mainloop* loop;
  bool fired = false;
};

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* t = static_cast<Timeout*>(userdata);
  t->fired = true;
  pa_threaded_mainloop_signal(t->loop, 0);
}

// True once connecting has ended either way. A context that is not yet connecting counts as
// settled too, so this is asked only after pa_context_connect.
bool context_settled(pa_context* c) {
  const pa_context_state_t s = pa_context_get_state(c);
  return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& server) {
  std::unique_ptr<Connection> c(new Connection);
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return make_error("PulseAudio main loop could not be created");
  c->context_ = pa_context_new(c->api(), "Quorvane");
  if (!c->context_) return make_error("PulseAudio context could not be created");
  pa_context_set_state_callback(c->context_, signal_loop, c->loop_);

  // Declared after `c`, so an early return releases the lock before the connection's destructor
  // stops the loop. Holding it from before the loop starts keeps state changes from slipping past
  // the first check; the wait gives it up while sleeping.
  Lock lock(*c);
  if (pa_context_connect(c->context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return make_error("PulseAudio connection failed: " + c->error_text());
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return make_error("PulseAudio main loop could not be started");
  if (!c->wait_until([&] { return context_settled(c->context_); })) {
    return make_error("PulseAudio connection failed: the server did not answer");
  }
  if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
    return make_error("PulseAudio connection failed: " + c->error_text());
  }
  return c;
}

Connection::~Connection() {
  // open() can also drop a half-built connection here, with no loop or with a loop but no context.
  if (!loop_) return;
  {
    Lock lock(*this);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Stopped with the lock released, because the loop's thread needs it to finish.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool Connection::wait_until(const std::function<bool()>& done) const {
  if (done()) return true;
  Timeout timeout{loop_};
  pa_time_event* event = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(kServerTimeout.count()) * PA_USEC_PER_MSEC, on_timeout,
      &timeout);
  while (!done() && !timeout.fired) pa_threaded_mainloop_wait(loop_);
  if (event) api()->time_free(event);
  // Asked once more, so an answer that arrives together with the timeout still counts.
  return done();
}

bool Connection::wait_for(pa_operation* op) const {
  if (!op) return false;
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      loop_);
  // A cancelled operation ends the wait as well, so true means no longer running, not that the
  // request succeeded.
  const bool finished = wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  // After the cancel the operation's callback is not called any more, so it cannot write to a
  // caller's local variables that are gone.
  if (!finished) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  return finished;
}

std::string Connection::error_text() const { return pa_strerror(pa_context_errno(context_)); }

}  // namespace qv::pulse
