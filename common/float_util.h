// Float helpers shared by every subsystem: the one float-to-integer conversion (saturating,
// NaN gives 0) and clamps that never let a NaN through. Safe on the audio thread.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace qv {

// Truncates toward zero and saturates at the integer type's range; NaN gives 0.
template <std::integral Int, std::floating_point F>
constexpr Int saturating_cast(F value) {
  if (value != value) return 0;
  // The bounds are compared in long double so that 2^63 and 2^64 are exact.
  const long double v = value;
  constexpr long double lo = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Clamps into [lo, hi]; a NaN gives `if_nan` (by default lo).
template <std::floating_point F>
constexpr F clamp_nan(F value, F lo, F hi, F if_nan) {
  if (value != value) return if_nan;
  return value < lo ? lo : (value > hi ? hi : value);
}
template <std::floating_point F>
constexpr F clamp_nan(F value, F lo, F hi) {
  return clamp_nan(value, lo, hi, lo);
}

// Smaller / larger of two values, ignoring a NaN on either side (like fmin/fmax);
// NaN only when both are NaN.
template <std::floating_point F>
constexpr F min_nan(F a, F b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
template <std::floating_point F>
constexpr F max_nan(F a, F b) {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}

// A finite value stays, anything else becomes `fallback` (a parameter's default, 0 for a sample).
template <std::floating_point F>
constexpr F finite_or(F value, F fallback) {
  return std::isfinite(value) ? value : fallback;
}

}  // namespace qv
