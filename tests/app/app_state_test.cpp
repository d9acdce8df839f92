// Tests of AppState, its set-once slots and the application handle's state registration.
// Test thread and racing helper threads.
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/app_handle.h"

namespace qv {
namespace {

// Checks that state is installed once and then stays put, at two levels: a SetOnceSlot holding one
// component, and the AppHandle holding the whole AppState. In both, the return value tells the
// caller whether its object was taken, and a reader gets null until then. Between them, a new
// AppState is checked for empty slots and for the JSON of its progress record.
TEST(SetOnceSlot, TheFirstFillStaysAndLaterOnesAreDropped) {
  SetOnceSlot<int> slot;
  EXPECT_EQ(slot.get(), nullptr);
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  EXPECT_TRUE(slot.set(first));
  EXPECT_FALSE(slot.set(second));
  EXPECT_EQ(slot.get(), first);
  EXPECT_EQ(second.use_count(), 1);  // the dropped component is not kept
}

TEST(SetOnceSlot, RacingFillersAndReadersSeeEmptyOrTheOneWinner) {
  SetOnceSlot<int> slot;
  std::atomic<bool> go{false};
  std::atomic<int> winners{0};
  std::atomic<bool> reader_saw_other{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because each thread may read it after the loop has moved on.
    threads.emplace_back([&, i] {
      // All threads spin here until go is set, so that their calls overlap instead of running in
      // order of creation.
      while (!go.load()) {
      }
      if (slot.set(std::make_shared<int>(i))) winners.fetch_add(1);
    });
  }
  threads.emplace_back([&] {
    while (!go.load()) {
    }
    std::shared_ptr<int> seen;
    for (int n = 0; n < 100000; ++n) {
      std::shared_ptr<int> now = slot.get();
      // Once a component has been seen, a different one or a return to null both count as a
      // failure. A reader that finishes before the first fill sees only null, which is allowed.
      if (seen && now != seen) reader_saw_other = true;
      if (now) seen = now;
    }
  });
  go = true;
  // The threads hold references to this test's locals, so they must end before the results are
  // read and the locals go.
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_FALSE(reader_saw_other.load());
  ASSERT_NE(slot.get(), nullptr);
}

TEST(AppState, StartsWithTheFivePercentRecordAndEverySlotEmpty) {
  AppState state(starting_init_progress());
  EXPECT_EQ(serialize_init_progress(state.init_progress()),
            R"({"percent":5,"stage":"Starting Quorvane Rezore","detail":"Preparing workspace...","ready":false,"error":null})");
  EXPECT_FALSE(state.audio_rezore.filled());
  EXPECT_FALSE(state.track_library.filled());
  EXPECT_FALSE(state.stems_manager.filled());
  EXPECT_FALSE(state.controller_manager.filled());
  for (const auto& track : state.deck_tracks.tracks) EXPECT_FALSE(track.has_value());
  EXPECT_FALSE(state.recording_path());
  // Quotes in the error text must be escaped, and a set error is written as a string in place of
  // null.
  InitProgress failed{100, "Startup Error", "Failed to open Quorvane track database", false, "disk \"full\""};
  EXPECT_EQ(serialize_init_progress(failed),
            R"({"percent":100,"stage":"Startup Error","detail":"Failed to open Quorvane track database","ready":false,"error":"disk \"full\""})");
}

TEST(AppHandle, ASecondStateDoesNotReplaceTheFirst) {
  AppHandle app{AppServices{}};
  EXPECT_EQ(app.state(), nullptr);
  auto first = std::make_shared<AppState>(starting_init_progress());
  EXPECT_TRUE(app.manage(first));
  // The refused state differs in content too, but the check below compares pointers, so even an
  // equal copy would fail it.
  EXPECT_FALSE(app.manage(std::make_shared<AppState>(InitProgress{})));
  EXPECT_EQ(app.state(), first);
}

}  // namespace
}  // namespace qv
