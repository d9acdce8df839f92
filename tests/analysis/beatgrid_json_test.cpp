// The grid and phrase texts: exact compact forms, and the reader's two element forms and its
// all-or-nothing answer on errors.
#include "analysis/beatgrid_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

TEST(BeatGridJson, WritesCompactTextsInKeyOrder) {
  EXPECT_EQ(grid_anchors_json({}), "[]");
  EXPECT_EQ(serialize_grid_anchor({0, 0, 128.0}), R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}])");
  const GridAnchor two[] = {{18446744073709551615u, -3, 119.75},
                            {441, 2147483647, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(grid_anchors_json(two),
            R"([{"sample_frame":18446744073709551615,"beat_index":-3,"bpm":119.75},)"
            R"({"sample_frame":441,"beat_index":2147483647,"bpm":null}])");
  // A track without a beat: one anchor without a tempo, which reads back as no grid.
  EXPECT_EQ(serialize_grid_anchor({0, 0, std::numeric_limits<double>::quiet_NaN()}), kNoBeatGridJson);
  EXPECT_TRUE(parse_grid_anchors(kNoBeatGridJson).empty());
  // The shortest text that reads back as the same double.
  EXPECT_EQ(serialize_grid_anchor({0, 0, 0.1 + 0.2}), R"([{"sample_frame":0,"beat_index":0,"bpm":0.30000000000000004}])");

  EXPECT_EQ(phrases_json({}), "[]");
  const Phrase phrases[] = {{"Intro", 0, 16, "#06B6D4"}, {"Build", 16, 27, "#3B82F6"}};
  EXPECT_EQ(phrases_json(phrases),
            R"([{"label":"Intro","start_beat":0,"end_beat":16,"color_hex":"#06B6D4"},)"
            R"({"label":"Build","start_beat":16,"end_beat":27,"color_hex":"#3B82F6"}])");
}

TEST(BeatGridJson, ReadsObjectAndListFormsAlike) {
  const GridAnchor anchor{44100, 4, 127.5};
  const char* texts[] = {
      R"([{"sample_frame":44100,"beat_index":4,"bpm":127.5}])",
      R"([{"bpm":127.5,"label":"x","sample_frame":44100,"beat_index":4,"extra":[1,{}]}])",
      R"([[44100,4,127.5]])",
      " \t\n[ [44100, 4, 127.5] ]\r\n ",
  };
  for (const char* text : texts) EXPECT_EQ(parse_grid_anchors(text), (std::vector<GridAnchor>{anchor})) << text;

  EXPECT_EQ(parse_grid_anchors(R"([{"sample_frame":0,"beat_index":-2147483648,"bpm":-1e300},[18446744073709551615,2147483647,7]])"),
            (std::vector<GridAnchor>{{0, std::numeric_limits<int32_t>::min(), -1e300},
                                     {18446744073709551615u, std::numeric_limits<int32_t>::max(), 7.0}}));
  // Written text reads back as the same anchors, in text order (not sorted).
  const GridAnchor unsorted[] = {{88200, 8, 120.0}, {0, 0, 128.0}};
  EXPECT_EQ(parse_grid_anchors(grid_anchors_json(unsorted)), (std::vector<GridAnchor>{unsorted[0], unsorted[1]}));
}

TEST(BeatGridJson, AnyErrorGivesTheEmptyGrid) {
  const char* texts[] = {
      "",
      "[]",
      "not json",
      R"({"sample_frame":0,"beat_index":0,"bpm":128.0})",
      R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}] x)",
      R"([{"sample_frame":0,"beat_index":0,"bpm":128.0},{"sample_frame":1,"beat_index":1}])",  // no bpm
      R"([{"sample_frame":0,"beat_index":0,"bpm":128.0,"bpm":120.0}])",                         // repeated key
      R"([{"sample_frame":-1,"beat_index":0,"bpm":128.0}])",
      R"([{"sample_frame":1.0,"beat_index":0,"bpm":128.0}])",
      R"([{"sample_frame":18446744073709551616,"beat_index":0,"bpm":128.0}])",
      R"([{"sample_frame":0,"beat_index":2147483648,"bpm":128.0}])",
      R"([{"sample_frame":0,"beat_index":-2147483649,"bpm":128.0}])",
      R"([{"sample_frame":0,"beat_index":0,"bpm":"128"}])",
      R"([{"sample_frame":0,"beat_index":0,"bpm":null}])",
      R"([[0,0]])",
      R"([[0,0,128.0,1]])",
      R"([[0,0,128.0],7])",
  };
  for (const char* text : texts) EXPECT_TRUE(parse_grid_anchors(text).empty()) << text;
}

}  // namespace
}  // namespace qv
