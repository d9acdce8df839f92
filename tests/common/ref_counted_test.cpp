#include "common/ref_counted.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Tracked : RefCounted {
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
};

TEST(RefCounted, RawPointerCarriesExactlyOneReference) {
  int deaths = 0;
  Ref<Tracked> owner = make_ref<Tracked>(&deaths);
  Ref<Tracked> copy = owner;
  EXPECT_EQ(owner->ref_count(), 2u);

  // Through a "command": detach on the sender, adopt on the receiver, no count change.
  Tracked* raw = copy.detach();
  EXPECT_FALSE(copy);
  EXPECT_EQ(raw->ref_count(), 2u);
  Ref<Tracked> received = Ref<Tracked>::adopt(raw);
  EXPECT_EQ(received->ref_count(), 2u);

  received.reset();
  EXPECT_EQ(deaths, 0);
  owner.reset();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace qv
