// The application handle: what every command and the start-up thread reach the program through
// (the managed AppState, event emission to every page, the windows, the event loop and the
// async runtime). Cheap to copy and safe to hand to other threads; windows are used on the
// event loop's thread only.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/set_once_slot.h"
#include "platform/async_runtime.h"
#include "platform/audio_output/output_service.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/window_host.h"

namespace qv {

struct AppServices {
  EventLoop* event_loop = nullptr;
  WindowHost* windows = nullptr;
  AsyncRuntime* runtime = nullptr;
  // Sends an event to every page; failures are the sender's to ignore.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // The sound system: the device list works before the engine exists, and the engine starts
  // on the same service. Null: no sound system (no devices).
  std::shared_ptr<OutputService> output;
  // Native dialogs (GTK in a desktop, scripted answers headless). Null: every dialog cancels.
  std::shared_ptr<DialogService> dialogs;
  // The address of the bridge's page with `query` ("?window=…" or empty) and the page's token.
  // Null: no bridge (tests without one).
  std::function<std::string(std::string_view query)> page_url;
};

class AppHandle {
 public:
  explicit AppHandle(AppServices services);

  // Registers the state; a state registered before stays and `state` is dropped (false).
  bool manage(std::shared_ptr<AppState> state) const;
  // The registered state, or null before set-up registered it.
  std::shared_ptr<AppState> state() const;

  void emit(std::string_view event, std::string payload_json) const;
  // Stops every later emit from reaching the pages: the application is going away while
  // detached threads (the telemetry emitter, start-up) may still hold a handle.
  void stop_emitting() const;

  EventLoop& event_loop() const { return *shared_->services.event_loop; }
  WindowHost& windows() const { return *shared_->services.windows; }
  AsyncRuntime& runtime() const { return *shared_->services.runtime; }
  const std::shared_ptr<OutputService>& output() const { return shared_->services.output; }
  const std::shared_ptr<DialogService>& dialogs() const { return shared_->services.dialogs; }
  // Empty without a bridge.
  std::string page_url(std::string_view query) const;

 private:
  struct Shared {
    AppServices services;
    SetOnceSlot<AppState> state;
    std::shared_mutex emit_mutex;  // shared by emitters, exclusive for stop_emitting
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace qv
