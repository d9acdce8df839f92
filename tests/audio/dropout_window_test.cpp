// The minute of dropouts behind gig health: what is counted at each moment after a few.
#include "audio/engine/dropout_window.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(DropoutWindow, CountsWhatWasNoticedInTheMinuteBefore) {
  DropoutWindow window;
  window.add(3, 10 * kSecond);
  EXPECT_EQ(window.in_last_minute(10 * kSecond), 3u);
  window.add(0, 20 * kSecond);  // nothing noticed is no entry
  window.add(2, 40 * kSecond);
  const struct {
    int64_t now_ns;
    uint64_t expected;
  } cases[] = {
      {45 * kSecond, 5},
      {70 * kSecond - 1, 5},  // the first three are 1 ns short of a minute old
      {70 * kSecond, 2},      // a minute old is gone
      {100 * kSecond, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(window.in_last_minute(c.now_ns), c.expected) << c.now_ns;
}

}  // namespace
}  // namespace qv
