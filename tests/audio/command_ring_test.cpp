/*
 * Follows commands from the producer end of the ring to the render state: filling the ring,
 * wrapping its counters and draining it. A command is a plain record that can carry references in
 * its payload, so one that is refused or cannot be applied must still give up what it holds. The
 * counting types below make that visible by reporting to locals of the test, which therefore have
 * to outlive them.
 */
#include "audio/command_ring.h"

#include <gtest/gtest.h>

#include "audio/render_state.h"

namespace qv {
namespace {

struct CountedAudio : DecodedAudio {
  explicit CountedAudio(int* deaths) : deaths_(deaths) {}
  ~CountedAudio() override { ++*deaths_; }
  int* deaths_;
};

// Keeps finishing and freeing apart, so a writer that is deleted without being finished would be
// noticed. `finish` deletes the object, so nobody may touch the writer after calling it.
struct CountedWriter : RecordingWriter {
  CountedWriter(int* finished, int* deleted) : finished_(finished), deleted_(deleted) {}
  ~CountedWriter() override { ++*deleted_; }
  void begin(uint32_t) override {}
  void append(const float*, size_t) override {}
  void finish() override {
    ++*finished_;
    delete this;
  }
  int* finished_;
  int* deleted_;
};

// Carries no payload to release, and the ring does not interpret the target, so the tests also use
// it as a serial number.
RezoreCommand exit_loop(uint64_t deck) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::ExitLoop);
  c.target = deck;
  return c;
}

TEST(RezoreCommandRecord, IsAPlain32ByteRecord) {
  static_assert(sizeof(RezoreCommand) == 32);
  // The ring can copy records as bytes; the other side is that dropping one releases nothing by
  // itself.
  static_assert(std::is_trivially_copyable_v<RezoreCommand>);
  EXPECT_EQ(offsetof(RezoreCommand, value), 4u);
  EXPECT_EQ(offsetof(RezoreCommand, target), 8u);
  EXPECT_EQ(offsetof(RezoreCommand, payload_a), 16u);
  EXPECT_EQ(offsetof(RezoreCommand, payload_b), 24u);
  // The double survives the trip through the integer payload with its sign and fraction.
  EXPECT_EQ(payload_to_f64(payload_from_f64(-4.5)), -4.5);
}

TEST(CommandRing, FullRingRefusesAndReleasesThePayload) {
  auto [producer, consumer] = RezoreCommandRing::make();
  CommandSender sender(std::move(producer));
  // All 4096 slots are usable; nothing is popped, so the next send finds the ring full.
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(sender.send(exit_loop(static_cast<uint64_t>(i))).ok()) << i;

  int audio_deaths = 0;
  // `adopt` takes over the new object's first reference; the copy below makes it two, and the move
  // hands one of them to the command.
  auto audio = Ref<DecodedAudio>::adopt(new CountedAudio(&audio_deaths));
  Ref<DecodedAudio> kept = audio;
  Status refused = sender.send(make_load_track_command(0, 1, 1.0f, std::move(audio), make_ref<BeatGrid>()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Audio engine command ring buffer full");
  EXPECT_EQ(kept->ref_count(), 1u);  // the command's reference is gone; only ours is left
  kept.reset();
  EXPECT_EQ(audio_deaths, 1);

  // A refused recording start leaves a finished and freed writer.
  int finished = 0, deleted = 0;
  EXPECT_FALSE(sender.send(make_start_recording_command(new CountedWriter(&finished, &deleted))).ok());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(deleted, 1);

  RezoreCommand out;
  // Taking out one command frees one slot, so the next send is accepted again.
  ASSERT_TRUE(consumer.pop(out));
  EXPECT_TRUE(sender.send(exit_loop(0)).ok());
}

TEST(CommandRing, CountersWrapAtTwiceTheCapacity) {
  auto [producer, consumer] = RezoreCommandRing::make();
  RezoreCommand out;
  uint64_t next_expected = 0;
  // Uneven batches so that the wrap happens mid-batch, in the middle of the storage.
  for (uint64_t sent = 0; sent < 8192 * 3 + 5;) {
    // At most 3000, so a batch always fits the emptied ring. Sizes run 1, 2, 4 and so on up to
    // 2048, then 1096 starting at command 4095, which crosses the end of the storage after one
    // push.
    const uint64_t batch = 1 + sent % 3000;
    for (uint64_t i = 0; i < batch; ++i) ASSERT_TRUE(producer.push(exit_loop(sent + i)));
    sent += batch;
    while (consumer.pop(out)) ASSERT_EQ(out.target, next_expected++);
  }
  EXPECT_FALSE(consumer.pop(out));

  auto [p2, c2] = RezoreCommandRing::make();
  for (int i = 0; i < 8192; ++i) {
    ASSERT_TRUE(p2.push(exit_loop(0)));
    ASSERT_TRUE(c2.pop(out));
  }
  // After 8192 single steps both counters have gone once round their range and are back at 0.
  EXPECT_EQ(c2.head_for_test(), 0u);
  EXPECT_EQ(c2.tail_for_test(), 0u);
  EXPECT_FALSE(c2.pop(out));  // empty, not full
  // The wrap costs no capacity: 4096 pushes fit and the next is refused.
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(p2.push(exit_loop(0)));
  EXPECT_FALSE(p2.push(exit_loop(0)));
}

TEST(CommandDrain, AppliesInPushOrderAndStopsAtAnUnknownKind) {
  auto [producer, consumer] = RezoreCommandRing::make();
  RenderState state;
  state.params = make_param_block();
  state.commands = std::move(consumer);

  RezoreCommand start_pad;  // TriggerSamplerPad on a slot with a sound
  start_pad.kind = static_cast<uint8_t>(RezoreCommandKind::TriggerSamplerPad);
  start_pad.target = 3;
  start_pad.value = 1.0f;
  RezoreCommand stop_pad = start_pad;
  stop_pad.kind = static_cast<uint8_t>(RezoreCommandKind::StopSamplerPad);
  RezoreCommand bogus;
  // One past the last known kind, so no handler matches it.
  bogus.kind = kLastRezoreCommandKind + 1;

  ASSERT_TRUE(producer.push(make_load_sampler_pad_command(3, make_ref<PadSample>())));
  ASSERT_TRUE(producer.push(stop_pad));
  ASSERT_TRUE(producer.push(start_pad));  // order matters: stop then start leaves it playing
  ASSERT_TRUE(producer.push(bogus));
  ASSERT_TRUE(producer.push(stop_pad));  // waits for the next drain

  // Applies load, stop and start, then consumes the unknown record and ends there. The second
  // drain begins at the last stop.
  rezore_drain_commands(state);
  EXPECT_TRUE(state.pads[3].playing);
  rezore_drain_commands(state);
  EXPECT_FALSE(state.pads[3].playing);
}

TEST(CommandDrain, LoadTrackForAMissingDeckReleasesBothReferences) {
  auto [producer, consumer] = RezoreCommandRing::make();
  RenderState state;
  state.params = make_param_block();
  state.commands = std::move(consumer);
  int deaths = 0;
  auto grid = make_ref<BeatGrid>();
  Ref<BeatGrid> grid_kept = grid;
  // Deck 4 is one past the last. The command holds the only reference to the audio, so its death
  // proves the release; the grid is checked through the kept reference.
  ASSERT_TRUE(producer.push(make_load_track_command(4, 1, 1.0f, Ref<DecodedAudio>::adopt(new CountedAudio(&deaths)),
                                                    std::move(grid))));
  rezore_drain_commands(state);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(grid_kept->ref_count(), 1u);
  for (const DeckState& d : state.decks) EXPECT_FALSE(d.track);
}

}  // namespace
}  // namespace qv
