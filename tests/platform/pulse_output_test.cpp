// The PulseAudio output service against a private server with null sinks: sinks as devices,
// streams that call back in whole periods on their own thread, drop semantics, a lost sink.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/audio_output/pulse_output_service.h"
#include "pulse_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Counts its calls and buffer sizes; tells when it is destroyed.
template <class Sample>
class CountingCallback final : public DataCallback<Sample> {
 public:
  // Shared between the test and the callback, because the callback is owned by the stream and goes
  // away with it while the test still reads the counts. The mutex covers sizes and thread; the
  // atomics are polled while the stream runs.
  struct Seen {
    std::atomic<uint64_t> calls{0};
    std::atomic<bool> destroyed{false};
    std::mutex mutex;
    std::set<size_t> sizes;
    std::thread::id thread;
  };
  explicit CountingCallback(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ~CountingCallback() override { seen_->destroyed = true; }
  void fill(std::span<Sample> out) override {
    std::fill(out.begin(), out.end(), Sample{});
    {
      std::lock_guard lock(seen_->mutex);
      seen_->sizes.insert(out.size());
      seen_->thread = std::this_thread::get_id();
    }
    // Counted last, so a test that sees a call counted also finds its size and thread recorded.
    seen_->calls += 1;
  }

 private:
  std::shared_ptr<Seen> seen_;
};

class PulseOutputTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can use
  // server and service without checking them.
  void SetUp() override {
    if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    server = std::make_unique<test::PulseServer>("qv_main", "QuorvaneMain");
    ASSERT_TRUE(server->started());
    service = std::make_unique<PulseOutputService>(server->address());
  }

  // A failed listing and an unknown name both give nullptr, so callers assert on the result before
  // they use it.
  OutputDeviceRef device_named(const std::string& name) {
    auto devices = service->output_devices();
    if (!devices) return nullptr;
    for (auto& d : *devices) {
      if (auto n = d->name(); n && *n == name) return d;
    }
    return nullptr;
  }

  // Declared before the service so that it is destroyed after it: the service's connection ends
  // while the server still runs.
  std::unique_ptr<test::PulseServer> server;
  std::unique_ptr<PulseOutputService> service;
};

TEST_F(PulseOutputTest, SinksAreDevicesWithTheirOwnFormat) {
  ASSERT_GE(server->load_null_sink("qv_float", "QuorvaneFloat", "float32le", 6, 44100), 0);
  ASSERT_GE(server->load_null_sink("qv_mono", "QuorvaneMono", "s32le", 1, 96000), 0);
  auto devices = service->output_devices();
  ASSERT_TRUE(devices.ok()) << devices.error();
  ASSERT_EQ(devices->size(), 3u);
  struct Expect {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    SampleFormat format;
  };
  // In the order the sinks were loaded, the fixture's own first, since the loop compares by index.
  // The s32le sink is expected as F32: the format reported need not be the sink's own sample type.
  const Expect expected[] = {{"QuorvaneMain", 48000, 2, SampleFormat::I16},
                             {"QuorvaneFloat", 44100, 6, SampleFormat::F32},
                             {"QuorvaneMono", 96000, 1, SampleFormat::F32}};
  for (size_t i = 0; i < 3; ++i) {
    const OutputDevice& d = *(*devices)[i];
    EXPECT_EQ(d.name().value(), expected[i].name);
    EXPECT_TRUE(d.is_output());
    auto format = d.default_format();
    ASSERT_TRUE(format.ok());
    EXPECT_EQ(format->sample_rate, expected[i].rate) << expected[i].name;
    EXPECT_EQ(format->channels, expected[i].channels) << expected[i].name;
    EXPECT_EQ(format->sample_format, expected[i].format) << expected[i].name;
  }
  // Loading two more sinks must not change the default, which stays the fixture's sink.
  OutputDeviceRef fallback_default = service->default_output_device();
  ASSERT_TRUE(fallback_default);
  EXPECT_EQ(fallback_default->name().value(), "QuorvaneMain");
}

TEST_F(PulseOutputTest, StreamCallsBackInWholePeriodsOnItsOwnThreadUntilDropped) {
  OutputDeviceRef device = device_named("QuorvaneMain");
  ASSERT_TRUE(device);
  // One round per sample type. Both records exist in each round but just one is attached to the
  // stream, so the other stays at zero and their sum is the count of the stream under test.
  for (const bool is_float : {true, false}) {
    auto seen_f32 = std::make_shared<CountingCallback<float>::Seen>();
    auto seen_i16 = std::make_shared<CountingCallback<int16_t>::Seen>();
    AnyDataCallback callback;
    if (is_float) {
      callback = std::make_unique<CountingCallback<float>>(seen_f32);
    } else {
      callback = std::make_unique<CountingCallback<int16_t>>(seen_i16);
    }
    auto stream = service->build_stream(*device, StreamSettings{2, 48000, 256}, std::move(callback), nullptr);
    ASSERT_TRUE(stream.ok()) << stream.error();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen_f32->calls + seen_i16->calls, 0u) << "no data is asked for before play";
    ASSERT_TRUE((*stream)->play().ok());
    auto& calls = is_float ? seen_f32->calls : seen_i16->calls;
    ASSERT_TRUE(test::wait_for([&] { return calls > 20; }, 30s));
    // Destroying the stream has to end the callback thread and destroy the callback before it
    // returns. The checks below read sizes and thread without the mutex and rely on that.
    stream.value().reset();
    EXPECT_TRUE(is_float ? seen_f32->destroyed.load() : seen_i16->destroyed.load()) << "dropped before drop returns";
    const uint64_t after_drop = calls;
    // A period is 256 / 48000 s, about 5.3 ms, so a stream still running would call back about
    // five times in this wait.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, after_drop);
    auto& seen_sizes = is_float ? seen_f32->sizes : seen_i16->sizes;
    // The span counts samples, not frames: 256 × 2 = 512. A set holding one value shows that no
    // call got a partial or doubled period.
    EXPECT_EQ(seen_sizes, std::set<size_t>{512}) << "256 frames × 2 channels every time";
    EXPECT_NE(is_float ? seen_f32->thread : seen_i16->thread, std::this_thread::get_id());
  }
}

TEST_F(PulseOutputTest, LostSinkFailsTheStreamOnceAndCannotBeBuiltOn) {
  const int module = server->load_null_sink("qv_usb", "QuorvaneUsb", "float32le");
  ASSERT_GE(module, 0);
  OutputDeviceRef device = device_named("QuorvaneUsb");
  ASSERT_TRUE(device);
  auto seen = std::make_shared<CountingCallback<float>::Seen>();
  // The error callback captures these by reference, so they are declared before the stream and
  // outlive it on an early return from a failed assertion too.
  std::atomic<int> errors{0};
  std::mutex text_mutex;
  std::string text;
  auto stream = service->build_stream(*device, StreamSettings{2, 48000, 256},
                                      std::make_unique<CountingCallback<float>>(seen), [&](std::string_view t) {
                                        // The text is stored before the count goes up, so once the
                                        // wait below sees an error, the message is already there.
                                        std::lock_guard lock(text_mutex);
                                        text = t;
                                        errors += 1;
                                      });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->play().ok());
  ASSERT_TRUE(test::wait_for([&] { return seen->calls > 5; }, 30s));

  // The fixture's sink is still loaded, so the server has somewhere else to put the stream; the
  // loss must be reported all the same.
  server->unload_module(module);
  ASSERT_TRUE(test::wait_for([&] { return errors > 0; }, 30s)) << "the stream is not moved to another sink";
  // Leaves time for a second report to arrive before the count is compared with exactly one.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(errors, 1);
  {
    std::lock_guard lock(text_mutex);
    EXPECT_FALSE(text.empty());
  }
  stream.value().reset();

  // The device reference dates from before the sink was unloaded. Building on it has to return an
  // error, not a stream on another sink.
  auto again = service->build_stream(*device, StreamSettings{2, 48000, 256},
                                     std::make_unique<CountingCallback<float>>(seen), nullptr);
  EXPECT_FALSE(again.ok());
}

// Uses no fixture, so it runs where pulseaudio is not installed. Nothing listens at the path in
// the new folder. The listing carries the error text, while the default device can tell of the
// failure just by being null.
TEST(PulseOutputWithoutServer, EnumerationAnswersTheConnectionError) {
  test::TempDir dir;
  PulseOutputService service("unix:" + (dir.path() / "native").string());
  auto devices = service.output_devices();
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error(), "PulseAudio connection failed: Connection refused");
  EXPECT_EQ(service.default_output_device(), nullptr);
}

}  // namespace
}  // namespace qv
