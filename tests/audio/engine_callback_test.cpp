// The stream data callbacks called directly: taking and giving back the render state, the
// 16-bit conversion, the mono downmix, whole rendering of any buffer size, the thread set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "audio/engine/output_callbacks.h"
#include "audio/engine/realtime_thread.h"
#include "render_probe.h"

namespace qv {
namespace {

using test::ProbeSignal;
using test::render_probe;

// The command producer and the telemetry reader are dropped on return, so a state made here gets
// no further commands and nobody reads its telemetry.
RenderState make_state(uint32_t rate, uint32_t channels) {
  auto [producer, consumer] = RezoreCommandRing::make();
  auto [writer, reader] = TelemetryBuffer::make();
  return rezore_new(rate, channels, make_param_block(), std::move(consumer), std::move(writer));
}

// The first fill sets the calling thread up for real-time work; keep that off the test's thread.
template <class Sample>
void fill_on_stream_thread(DataCallback<Sample>& callback, std::vector<Sample>& buffer) {
  // Joining before the return keeps the by-reference captures valid and lets the caller check the
  // buffer and the probe without a race. Each call starts a new thread, so two fills of one
  // callback run one after the other on different threads.
  std::thread stream_thread([&] { callback.fill(buffer); });
  stream_thread.join();
}

void play_constant(float left, float right) {
  render_probe().signal = ProbeSignal::Constant;
  render_probe().left = left;
  render_probe().right = right;
}

class OutputCallbackTest : public ::testing::Test {
 protected:
  // The probe is shared by the tests, so its call count, frame count and signal must start over
  // before each one.
  void SetUp() override { render_probe().reset(); }
  std::shared_ptr<RenderStateSlot> slot = std::make_shared<RenderStateSlot>();
};

TEST_F(OutputCallbackTest, SilentUntilTheStateRestsThenRendersAndGivesItBackWhenDropped) {
  play_constant(0.25f, 0.25f);
  auto callback = output_callback_f32(slot, &test::probe_render, 2, std::make_shared<StreamHeartbeat>());
  // The 7.0 fill shows that the callback writes the silence itself instead of leaving the buffer
  // alone.
  std::vector<float> buffer(512, 7.0f);
  fill_on_stream_thread(*callback, buffer);
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  EXPECT_EQ(render_probe().calls, 0u);

  // The state arrives after the callback was made and after a silent fill, so the callback must
  // look into the slot again on a later fill.
  slot->give_back(make_state(48000, 2));
  fill_on_stream_thread(*callback, buffer);
  EXPECT_FALSE(slot->holds_state()) << "the callback keeps the state between buffers";
  EXPECT_EQ(buffer, std::vector<float>(512, 0.25f));

  callback.reset();
  EXPECT_TRUE(slot->holds_state());
}

TEST_F(OutputCallbackTest, SixteenBitSamplesAreClampedScaledAndTruncated) {
  struct Case {
    float in;
    int16_t out;
  };
  // Scaling is by 32767 and truncates towards zero: 0.5 gives 16383.5 and so 16383, -0.25 gives
  // -8191.75 and so -8191. Rounding would give 16384 and -8192. Clamping comes first, so -1.5 ends
  // at -32767 and not at -32768.
  const Case cases[] = {{1.5f, 32767},  {-1.5f, -32767}, {1.0f, 32767},  {0.5f, 16383},
                        {-0.25f, -8191}, {0.0f, 0},       {std::numeric_limits<float>::quiet_NaN(), 0}};
  slot->give_back(make_state(48000, 2));
  auto callback = output_callback_i16(slot, &test::probe_render, 2, std::make_shared<StreamHeartbeat>());
  for (const Case& c : cases) {
    play_constant(c.in, c.in);
    // 99 is none of the expected values, so a sample left unwritten fails the comparison.
    std::vector<int16_t> buffer(64, 99);
    fill_on_stream_thread(*callback, buffer);
    EXPECT_EQ(buffer, std::vector<int16_t>(64, c.out)) << "sample " << c.in;
  }
}

TEST_F(OutputCallbackTest, SixteenBitBufferOfAnySizeIsRenderedWhole) {
  slot->give_back(make_state(48000, 2));
  auto callback = output_callback_i16(slot, &test::probe_render, 2, std::make_shared<StreamHeartbeat>());
  // Opposite signs on the two channels expose a left/right swap where one scratch load ends and
  // the next begins.
  play_constant(0.5f, -0.5f);
  // 3 × the scratch buffer and an odd frame count.
  std::vector<int16_t> buffer(3 * kOutputScratchSamples + 2, 0);
  fill_on_stream_thread(*callback, buffer);
  for (size_t i = 0; i < buffer.size(); i += 2) {
    ASSERT_EQ(buffer[i], 16383) << i;
    ASSERT_EQ(buffer[i + 1], -16383) << i;
  }
  // The frames asked of the render add up to exactly the buffer, so no piece is rendered twice or
  // thrown away.
  EXPECT_EQ(render_probe().frames, buffer.size() / 2);
}

TEST_F(OutputCallbackTest, MonoDeviceGetsTheStereoDownmix) {
  slot->give_back(make_state(48000, 1));
  play_constant(0.8f, 0.2f);
  {
    // This callback must go out of scope before the 16-bit one fills: its destruction puts the
    // state back in the slot, and without that the second callback would find the slot empty and
    // write silence.
    auto callback = output_callback_f32(slot, &test::probe_render, 1, std::make_shared<StreamHeartbeat>());
    std::vector<float> buffer(300, 9.0f);
    fill_on_stream_thread(*callback, buffer);
    EXPECT_EQ(render_probe().last_channels, 2u) << "the render itself stays stereo";
    // The downmix is the mean of both channels: (0.8 + 0.2) / 2 = 0.5, which the 16-bit path below
    // turns into 16383.
    for (float v : buffer) ASSERT_FLOAT_EQ(v, 0.5f);
  }
  auto callback = output_callback_i16(slot, &test::probe_render, 1, std::make_shared<StreamHeartbeat>());
  std::vector<int16_t> buffer(300, 9);
  fill_on_stream_thread(*callback, buffer);
  for (int16_t v : buffer) ASSERT_EQ(v, 16383);
}

TEST_F(OutputCallbackTest, SamplesOfAPartialFrameAreZero) {
  slot->give_back(make_state(48000, 2));
  play_constant(0.5f, 0.5f);
  auto callback = output_callback_f32(slot, &test::probe_render, 2, std::make_shared<StreamHeartbeat>());
  // Five samples at two channels are two whole frames and one sample over; that last one must be
  // zeroed, not left at 9.
  std::vector<float> buffer(5, 9.0f);
  fill_on_stream_thread(*callback, buffer);
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f}));
}

TEST_F(OutputCallbackTest, FirstCallFlushesDenormalsOnTheStreamThread) {
  slot->give_back(make_state(48000, 2));
  auto callback = output_callback_f32(slot, &test::probe_render, 2, std::make_shared<StreamHeartbeat>());
  uint32_t before = 0, after = 0;
  // The floating-point flags belong to a thread, so both readings are taken on the thread that
  // calls fill. The zero reading beforehand shows that fill set them.
  std::thread stream_thread([&] {
    before = current_denormal_flags();
    std::vector<float> buffer(64);
    callback->fill(buffer);
    after = current_denormal_flags();
  });
  stream_thread.join();
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, kFlushDenormalsMask);
}

TEST_F(OutputCallbackTest, ErrorCallbackRaisesTheStreamErrorFlagAndLogs) {
  auto flag = std::make_shared<std::atomic<uint8_t>>(0);
  StreamErrorCallback callback = audio_stream_error_callback(flag);
  testing::internal::CaptureStderr();
  callback("Device unplugged");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Quorvane Audio Stream Error] Device unplugged\n");
  EXPECT_EQ(flag->load(), 1);
}

}  // namespace
}  // namespace qv
