#include "app/init_progress_report.h"

namespace qv {

void set_init_progress(const AppHandle& app, uint8_t percent, std::string stage, std::string detail, bool ready,
                       std::optional<std::string> error) {
  InitProgress progress{percent, std::move(stage), std::move(detail), ready, std::move(error)};
  std::string payload = serialize_init_progress(progress);
  if (auto state = app.state()) state->replace_init_progress(std::move(progress));
  // Stored before it is sent: a page that asks on receipt reads this step or a later one.
  app.emit(kInitProgressEvent, std::move(payload));
}

void set_library_init_progress(const AppHandle& app, uint8_t percent, std::string detail) {
  set_init_progress(app, percent, "Initializing Track Library", std::move(detail), false);
}

}  // namespace qv
