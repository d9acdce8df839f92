// The parameter watch's comparison: what counts as a change and that each change is told once.
// Test thread only.
#include <gtest/gtest.h>

#include <limits>

#include "app/param_watch.h"

namespace qv {
namespace {

TEST(ParamWatch, TellsEachChangeOnceAndNothingWhileTheBlockHolds) {
  ParamBlock block;
  // Set before the watch is built, so the NaN belongs to the state it starts from. A plain float
  // comparison would report it as changed on every call, since NaN never equals itself.
  block.set_global(GlobalParam::MasterClockBpm, std::numeric_limits<float>::quiet_NaN());
  ParamWatch watch(block);
  EXPECT_FALSE(watch.changed(block)) << "a NaN that stays NaN is no change";

  struct Case {
    const char* what;
    size_t element;
    float value;
    bool changed;
  };
  // The rows share one block and build on each other: the second is no change only because the
  // first already stored 0.5.
  const Case cases[] = {
      {"a fader moved on the last deck", deck_element(3, DeckParam::ChannelFader), 0.5f, true},
      {"written again with the same value", deck_element(3, DeckParam::ChannelFader), 0.5f, false},
      {"the last FX unit's last element", kParamBlockSize - 1, 2.0f, true},
      {"an element between the lists", 200, 1.0f, true},
      {"zero written with its sign", global_element(GlobalParam::CrossfaderPos), -0.0f, true},
  };
  for (const Case& c : cases) {
    block.set(c.element, c.value);
    EXPECT_EQ(watch.changed(block), c.changed) << c.what;
    // Asking again without a write must give false, which shows that `changed` takes the block it
    // has just seen as its new reference.
    EXPECT_FALSE(watch.changed(block)) << c.what << ", asked again";
  }
}

}  // namespace
}  // namespace qv
