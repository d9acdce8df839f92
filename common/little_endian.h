// Little-endian fields of the program's binary formats (telemetry record, waveform cache,
// WAV header), written and read byte by byte so the layout never depends on the machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qv {

namespace little_endian_detail {
// The unsigned integer of T's width, which carries T's bits.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                std::conditional_t<sizeof(T) == 4, uint32_t,
                                                   std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;
template <class T>
inline constexpr bool kSupported =
    std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
}  // namespace little_endian_detail

// Stores an integer or an IEEE float at `at`, least significant byte first.
template <class T>
inline void store_le(uint8_t* at, T value) {
  static_assert(little_endian_detail::kSupported<T>);
  const auto bits = std::bit_cast<little_endian_detail::Bits<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Reads what store_le wrote.
template <class T>
inline T load_le(const uint8_t* at) {
  static_assert(little_endian_detail::kSupported<T>);
  using B = little_endian_detail::Bits<T>;
  B bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<B>(bits | static_cast<B>(static_cast<B>(at[i]) << (8 * i)));
  return std::bit_cast<T>(bits);
}

}  // namespace qv
