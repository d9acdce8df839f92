// The start-up progress record: stored in AppState, answered by get_init_progress and sent as
// the init-progress event. Written by the start-up thread, read by the command threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace qv {

struct InitProgress {
  uint8_t percent = 0;
  std::string stage;
  std::string detail;
  bool ready = false;
  std::optional<std::string> error;

  bool operator==(const InitProgress&) const = default;
};

// The record set-up stores before the start-up thread's first step.
InitProgress starting_init_progress();

// {"percent":…,"stage":…,"detail":…,"ready":…,"error":…} in that key order.
void write_init_progress(json::Writer& writer, const InitProgress& progress);
std::string serialize_init_progress(const InitProgress& progress);

}  // namespace qv
