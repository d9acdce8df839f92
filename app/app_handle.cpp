// The application handle's shared part (any thread).
#include "app/app_handle.h"

namespace qv {

// Copies of a handle share one block, so a state registered or emission stopped through one copy
// holds for all.
AppHandle::AppHandle(AppServices services) : shared_(std::make_shared<Shared>()) {
  shared_->services = std::move(services);
}

bool AppHandle::manage(std::shared_ptr<AppState> state) const { return shared_->state.set(std::move(state)); }

std::shared_ptr<AppState> AppHandle::state() const { return shared_->state.get(); }

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  std::shared_lock lock(shared_->emit_mutex);
  if (shared_->services.emit) shared_->services.emit(event, std::move(payload_json));
}

std::string AppHandle::page_url(std::string_view query) const {
  return shared_->services.page_url ? shared_->services.page_url(query) : std::string();
}

void AppHandle::stop_emitting() const {
  // The exclusive lock waits for emits already running, so none is inside the callback once this
  // returns; calling it from within that callback would deadlock.
  std::unique_lock lock(shared_->emit_mutex);
  shared_->services.emit = nullptr;
}

}  // namespace qv
