// Reading environment variables through one seam, so that the folder rules can be tested with
// made-up environments. Any thread; the process environment is not changed after start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The value of a variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

Environment process_environment();

}  // namespace qv
