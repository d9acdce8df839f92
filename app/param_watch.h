// Telling every page when a parameter changed, whoever changed it (a page, a controller, a
// script, autoplay), so that a page reads the parameters only then instead of asking over and
// over. The thread "quorvane-param-watch" compares the block with its last copy a few times a
// second; an idle program sends nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/app_handle.h"
#include "audio/param_block.h"

namespace qv {

// Payload null: the page reads them all again with `get_params`.
inline constexpr const char* kParamsChangedEvent = "quorvane://params-changed";

// The block as last seen, element by element. Compared by bits: a NaN that stays NaN is no change.
class ParamWatch {
 public:
  explicit ParamWatch(const ParamBlock& block) { changed(block); }

  // Whether any element differs from the last call's copy; takes the new copy.
  bool changed(const ParamBlock& block);

 private:
  std::array<uint32_t, kParamBlockSize> seen_{};
};

// Starts the detached watch thread for the rest of the process; false when it cannot start.
bool start_param_watch(const AppHandle& app, std::shared_ptr<const ParamBlock> params);

}  // namespace qv
