// What a command's work receives besides its arguments: the application handle, AppState, and
// the components its gates took from their slots (held for as long as the work runs).
// Copied into async tasks, so everything in it is a shared reference.
#pragma once

#include <memory>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "platform/async_runtime.h"

namespace qv {

struct CommandContext {
  AppHandle app;
  std::shared_ptr<AppState> state;  // null for the commands that do not take it
  std::shared_ptr<AudioRezore> engine;
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<StemsManager> stems;
  std::shared_ptr<ControllerManager> controllers;

  // Async commands: runs `work` on the runtime's pool for blocking work and resumes with its result.
  // Hand it a named lambda when the lambda captures anything with a destructor (see run_blocking).
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F work) const {
    return run_blocking(app.runtime(), std::move(work));
  }
};

}  // namespace qv
