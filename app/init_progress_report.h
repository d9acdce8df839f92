// Reporting start-up progress: each report replaces AppState's record under its mutex, then
// goes to every page as "quorvane://init-progress". Start-up thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_handle.h"

namespace qv {

inline constexpr const char* kInitProgressEvent = "quorvane://init-progress";

// Stores the record, then emits it; an emit failure is ignored.
void set_init_progress(const AppHandle& app, uint8_t percent, std::string stage, std::string detail, bool ready,
                       std::optional<std::string> error = std::nullopt);

// A step of the library's preparation: stage "Initializing Track Library", not ready, no error.
void set_library_init_progress(const AppHandle& app, uint8_t percent, std::string detail);

}  // namespace qv
