// The track answer budget: the least size it counts never passes the text that is written, and
// the list writer copies repeated records and stops at its limit. Test thread only.
#include "common/records/track_list_answer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {
namespace {

TrackRecord track(int64_t id, std::string title) {
  TrackRecord t;
  t.id = id;
  t.file_path = "/music/" + std::to_string(id) + ".mp3";
  t.title = std::move(title);
  return t;
}

std::string written(const TrackRecord& t) {
  std::string out;
  serialize_track_record(t, out);
  return out;
}

// The least size is what the record takes when no text needs an escape and every number is
// one digit; escapes, invalid UTF-8 and longer numbers only add to the text.
TEST(TrackListAnswer, LeastSizeIsExactForPlainRecordsAndNeverAboveTheText) {
  TrackRecord bare;
  bare.key_index = 0;
  bare.has_video = true;
  bare.grid_anchors_json.clear();
  bare.phrases_json.clear();
  TrackRecord plain = bare;
  plain.title = "Night Drive";
  plain.cues = {CueRecord{0, 0, 0, "hotcue", 0, 0, "Drop", "#00E5FF"}, CueRecord{}};

  TrackRecord escaped = track(-123456789, "\"Quoted\" \\ \x01 tab\t");
  escaped.comment = "bad \xff byte";
  escaped.grid_anchors_json = R"([{"sample_frame":0,"bpm":128.0}])";
  escaped.bpm = std::nan("");
  escaped.lufs_integrated = -13.27f;
  escaped.has_video = false;
  escaped.cues = {CueRecord{99, -123456789, 12, "loop", 88200, 176400, "\"x\"", "#FF2A85"}};

  for (const TrackRecord& t : {bare, plain}) {
    EXPECT_EQ(track_record_least_size(t), written(t).size()) << written(t);
  }
  EXPECT_LT(track_record_least_size(escaped), written(escaped).size());

  // The budget counts records with their commas and the brackets: exactly the list's text.
  TrackAnswerBudget budget(kNoAnswerBudget);
  ASSERT_TRUE(budget.count(plain, 2));
  ASSERT_TRUE(budget.count(bare));
  EXPECT_EQ(budget.least_bytes(), ("[" + written(plain) + "," + written(plain) + "," + written(bare) + "]").size());

  // Cues counted after their record give the same total as the record counted with them.
  TrackRecord without_cues = plain;
  without_cues.cues.clear();
  TrackAnswerBudget later(kNoAnswerBudget);
  ASSERT_TRUE(later.count(without_cues, 3));
  ASSERT_TRUE(later.count_cues(plain.cues, 3));
  TrackAnswerBudget at_once(kNoAnswerBudget);
  ASSERT_TRUE(at_once.count(plain, 3));
  EXPECT_EQ(later.least_bytes(), at_once.least_bytes());
}

TEST(TrackListAnswer, BudgetSaturatesInsteadOfWrapping) {
  TrackAnswerBudget budget(kAnswerBudgetBytes);
  EXPECT_FALSE(budget.count(track(1, "t"), SIZE_MAX / 2));
  EXPECT_EQ(budget.least_bytes(), kNoAnswerBudget);
  EXPECT_FALSE(budget.count(track(1, "t")));
}

TEST(TrackListAnswer, RepeatedRecordsAreCopiedInTheOrderAsked) {
  const std::vector<TrackRecord> tracks = {track(5, "Five"), track(6, "Six \"quoted\"")};
  const std::vector<uint32_t> order = {1, 0, 1, 1, 0};
  std::vector<TrackRecord> expanded;
  for (uint32_t i : order) expanded.push_back(tracks[i]);
  const std::string expected = serialize_track_list(expanded);

  Result<std::string> answer = write_track_list_answer(tracks, order, kAnswerBudgetBytes);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, expected);
  Result<std::string> in_order = write_track_list_answer(tracks, kAnswerBudgetBytes);
  ASSERT_TRUE(in_order.ok());
  EXPECT_EQ(*in_order, serialize_track_list(tracks));
  EXPECT_EQ(*write_track_list_answer({}, kAnswerBudgetBytes), "[]");

  // The limit holds the whole text: its own length passes, one byte less is refused, whether
  // the last record is written or copied, and whether or not escapes pass the least size.
  EXPECT_TRUE(write_track_list_answer(tracks, order, expected.size()).ok());
  Result<std::string> refused = write_track_list_answer(tracks, order, expected.size() - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Answer too large: ask for fewer tracks");
  const std::vector<uint32_t> fresh_last = {0, 1};
  const std::string two = serialize_track_list(tracks);
  EXPECT_TRUE(write_track_list_answer(tracks, fresh_last, two.size()).ok());
  EXPECT_FALSE(write_track_list_answer(tracks, fresh_last, two.size() - 1).ok());
  EXPECT_FALSE(write_track_list_answer(tracks, two.size() - 1).ok());
}

}  // namespace
}  // namespace qv
