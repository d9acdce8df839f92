// The search's harmonic tiers against the table of every key pair that the page's unit tests read
// as well, so the back end and the page rank the same keys alike. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/json.h"
#include "library/track_search.h"

namespace qv::test {
namespace {

TEST(HarmonicTierTable, EveryKeyPairMatchesTheSharedTable) {
  std::ifstream file(QV_TEST_FIXTURES_DIR "/harmonic_tiers.json");
  ASSERT_TRUE(file) << "cannot open harmonic_tiers.json";
  std::stringstream text;
  text << file.rdbuf();
  Result<json::Value> table = json::parse(text.str());
  ASSERT_TRUE(table.ok()) << table.error();

  const json::Value* keys = table->find("keys");
  const json::Value* rows = table->find("tiers_by_reference");
  ASSERT_TRUE(keys && keys->is_array() && keys->items().size() == 24);
  ASSERT_TRUE(rows && rows->is_object() && rows->members().size() == 24);

  int pairs = 0;
  for (const json::Member& row : rows->members()) {
    ASSERT_EQ(row.value.items().size(), 24u) << row.key;
    for (size_t i = 0; i < 24; ++i) {
      const std::string& track_key = keys->items()[i].as_string();
      EXPECT_EQ(harmonic_match_tier(track_key, row.key), row.value.items()[i].as_u64())
          << "track " << track_key << " against " << row.key;
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 576);
}

}  // namespace
}  // namespace qv::test
