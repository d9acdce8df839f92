// The two non-finite doubles the number and JSON tests feed in.
#pragma once

#include <limits>

namespace qv::test {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace qv::test
