/*
 * Checks numeric helpers that must turn NaN, infinities and out-of-range values into something
 * usable. A table sends each double through four integer types at once, and the helpers with
 * bounds or fallbacks are checked by single calls.
 */
#include "common/float_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "non_finite.h"

namespace qv {
namespace {

using test::kInf;
using test::kNaN;

TEST(SaturatingCast, TruncatesTowardZeroAndSaturates) {
  // One input with its expected result for each target type. 3e9 fits both 64-bit types but stops
  // at 2147483647 for int32_t and at 255 for uint8_t, while -1.9 gives -1 when signed and 0 when
  // unsigned.
  struct Case {
    double in;
    int32_t i32;
    uint8_t u8;
    int64_t i64;
    uint64_t u64;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0, 0},
      {1.9, 1, 1, 1, 1},
      {-1.9, -1, 0, -1, 0},
      {255.5, 255, 255, 255, 255},
      {256.0, 256, 255, 256, 256},
      {3e9, std::numeric_limits<int32_t>::max(), 255, 3000000000, 3000000000},
      {-3e9, std::numeric_limits<int32_t>::min(), 0, -3000000000, 0},
      {1e30, std::numeric_limits<int32_t>::max(), 255, std::numeric_limits<int64_t>::max(),
       std::numeric_limits<uint64_t>::max()},
      {kInf, std::numeric_limits<int32_t>::max(), 255, std::numeric_limits<int64_t>::max(),
       std::numeric_limits<uint64_t>::max()},
      {-kInf, std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int64_t>::min(), 0},
      {kNaN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saturating_cast<int32_t>(c.in), c.i32);
    EXPECT_EQ(saturating_cast<uint8_t>(c.in), c.u8);
    EXPECT_EQ(saturating_cast<int64_t>(c.in), c.i64);
    EXPECT_EQ(saturating_cast<uint64_t>(c.in), c.u64);
  }
  // 2^63 itself does not fit i64 and must not wrap to the minimum.
  EXPECT_EQ(saturating_cast<int64_t>(9223372036854775808.0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturating_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(NanAwareHelpers, NeverLetANanThrough) {
  // Without a fourth argument NaN becomes the lower bound; with one it becomes that value.
  EXPECT_EQ(clamp_nan(kNaN, 0.25, 3.0), 0.25);
  EXPECT_EQ(clamp_nan(kNaN, 0.25, 3.0, 1.0), 1.0);
  EXPECT_EQ(clamp_nan(5.0, 0.25, 3.0), 3.0);
  EXPECT_EQ(clamp_nan(-kInf, 0.25, 3.0), 0.25);
  // Both argument orders matter: std::min(NaN, 2.0) would return NaN, while std::min(2.0, NaN)
  // returns 2.0.
  EXPECT_EQ(min_nan(kNaN, 2.0), 2.0);
  EXPECT_EQ(min_nan(2.0, kNaN), 2.0);
  EXPECT_EQ(max_nan(kNaN, -2.0), -2.0);
  EXPECT_EQ(max_nan(1.0, 3.0), 3.0);
  EXPECT_EQ(finite_or(kInf, 0.5), 0.5);
  EXPECT_EQ(finite_or(-0.75, 0.5), -0.75);
}

}  // namespace
}  // namespace qv
