// The per-run secret of the command bridge: 128 random bits as 32 lower-case hex digits.
// Made once at start-up on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Reads the bits from the kernel's random source; answers "" only if that source fails.
std::string make_bridge_token();

// Compares in time independent of where the texts differ (the token guards the bridge).
bool tokens_equal(std::string_view a, std::string_view b);

}  // namespace qv
