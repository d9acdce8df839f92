// `get_deck_states` through the command table: which track each deck holds, where it stands and
// whether it plays, as a page that connects late must learn it; tag edits reach the decks.
#include <gtest/gtest.h>

#include "audio/param_block.h"
#include "common/json.h"
#include "load_fixture.h"

namespace qv {
namespace {

using test::LoadFixture;

class DeckStates : public LoadFixture {
 protected:
  json::Value states() {
    Result<json::Value> parsed = json::parse(answer_text(command_table(), "get_deck_states", "{}"));
    EXPECT_TRUE(parsed.ok());
    return parsed ? std::move(parsed).value() : json::Value();
  }
};

TEST_F(DeckStates, AnswersEachDecksTrackPositionAndPlayFlag) {
  EXPECT_EQ(answer_text(command_table(), "get_deck_states", "{}"), "error: Audio engine is still initializing");
  fill_slots();
  // The track holds its analysis (a grid and a length), so no analysis that the load starts
  // rewrites its tags after the edit below.
  add_track(7, write_tone("a.wav", 20.0), std::string(64, 'a'), ", grid_anchors_json, duration_sec",
            ", '[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":120.0}]', 20.0");
  ASSERT_NE(load(1, 7).rfind("{", 0), std::string::npos);
  // Every page hears of the load, not only the one that asked for it.
  EXPECT_EQ(event_count("quorvane://deck-track-changed"), 1u);

  json::Value decks = states();
  ASSERT_EQ(decks.items().size(), 4u);
  for (size_t deck : {0u, 2u, 3u}) EXPECT_TRUE(decks.items()[deck].find("track")->is_null()) << deck;
  EXPECT_EQ(decks.items()[1].find("track")->find("id")->as_u64(), 7u);
  EXPECT_EQ(decks.items()[1].find("track")->find("title")->as_string(), "Title");

  // Once it plays, the answer follows the engine: playing, and further on with every read.
  params().set_deck(1, DeckParam::Play, 1.0f);
  ASSERT_TRUE(test::wait_for([&] { return states().items()[1].find("playing")->as_bool(); }, kRenderWait));
  const double first = states().items()[1].find("playhead_frame")->as_double();
  ASSERT_TRUE(test::wait_for([&] { return states().items()[1].find("playhead_frame")->as_double() > first; },
                             kRenderWait));
  EXPECT_FALSE(states().items()[0].find("playing")->as_bool());

  // A tag edit of the loaded track is what the next page to connect sees.
  const std::string edited = answer_text(command_table(), "update_track_metadata",
                                         R"({"trackId":7,"title":"New Title","artist":"A","album":"","genre":"",)"
                                         R"("bpm":126.0,"camelotKey":"9A"})");
  ASSERT_NE(edited.find("New Title"), std::string::npos) << edited;
  const json::Value track = *states().items()[1].find("track");
  EXPECT_EQ(track.find("title")->as_string(), "New Title");
  EXPECT_EQ(track.find("camelot_key")->as_string(), "9A");
  EXPECT_EQ(event_count("quorvane://deck-track-changed"), 2u);

  // So is a hot cue stamped on it: a page that connects (a reload) finds it on its pad.
  ASSERT_EQ(answer_text(command_table(), "save_hot_cue",
                        R"({"trackId":7,"slotIndex":5,"startFrame":44100,"label":"Cue 6","colorHex":"#FF2A85"})"),
            "null");
  const json::Value cues = *states().items()[1].find("track")->find("cues");
  ASSERT_EQ(cues.items().size(), 1u);
  EXPECT_EQ(cues.items()[0].find("slot_index")->as_u64(), 5u);
  EXPECT_EQ(cues.items()[0].find("label")->as_string(), "Cue 6");
  EXPECT_EQ(states().items()[1].find("track")->find("title")->as_string(), "New Title");
  EXPECT_EQ(event_count("quorvane://deck-track-changed"), 3u);
  // A cue of a track no deck holds changes no deck.
  add_track(8, write_tone("b.wav", 5.0), std::string(64, 'b'));
  ASSERT_EQ(answer_text(command_table(), "save_hot_cue", R"({"trackId":8,"slotIndex":0,"startFrame":0,"label":"","colorHex":""})"),
            "null");
  EXPECT_EQ(event_count("quorvane://deck-track-changed"), 3u);
}

}  // namespace
}  // namespace qv
