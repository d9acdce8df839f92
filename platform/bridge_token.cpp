// Token generation from getrandom(2), which blocks only until the kernel's pool is seeded.
#include "platform/bridge_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace qv {

// Fills 16 bytes from the kernel's random source, spells them as 32 hex digits, and compares two
// such texts without stopping at the first difference.
std::string make_bridge_token() {
  std::array<uint8_t, 16> bits{};
  size_t filled = 0;
  while (filled < bits.size()) {
    // A call may deliver fewer bytes than asked, so each one asks only for the rest.
    const ssize_t n = ::getrandom(bits.data() + filled, bits.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    filled += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (uint8_t b : bits) {
    token += kHex[b >> 4];
    token += kHex[b & 0x0F];
  }
  return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences gather in `diff`, so one early mismatch is never overwritten.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace qv
