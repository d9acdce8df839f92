// Real-time priority of the render thread when the kernel refuses SCHED_FIFO (the test puts a
// refusal in place of the scheduler call: run as root, it would be granted): RealtimeKit is
// asked, on a private bus, for the render thread's own kernel id within the service's limits,
// after RLIMIT_RTTIME has been lowered; without the service or the bus nothing changes. Test
// thread, the engine's threads and the fake service's loop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "engine_fixture.h"
#include "fake_realtime_kit.h"

namespace qv {
namespace {

using Calls = std::vector<std::string>;

std::atomic<int64_t> render_thread_id{0};
std::atomic<uint64_t> render_calls{0};

void id_render(RenderState& state, float* out, size_t n_samples) {
  render_thread_id = ::syscall(SYS_gettid);
  render_calls += 1;
  rezore_render(state, out, n_samples);
}

int refuse_fifo(pthread_t, int, const sched_param*) { return EPERM; }
int grant_fifo(pthread_t, int, const sched_param*) { return 0; }

class EngineRealtimeTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    render_calls = 0;
    ::getrlimit(RLIMIT_RTTIME, &saved_rttime_);
    fake->set_devices({test::scripted_device("spk", "Speakers")}, "spk");
  }
  void TearDown() override {
    EngineTest::TearDown();
    ::setrlimit(RLIMIT_RTTIME, &saved_rttime_);  // raising it back needs root; lowered otherwise it harms no test
  }

  AudioRezore& start(FifoScheduler ask_fifo) {
    engine = audio_rezore_start(fake, AudioStartOptions{&id_render, {}, ask_fifo});
    return *engine;
  }

  // Once the render runs and the watchdog has taken its thread's set-up in hand.
  bool set_up_taken() {
    return settles([&] {
      // acquire: pairs with the render thread's release store of its id.
      return render_calls > 0 && engine->realtime->thread_id.load(std::memory_order_acquire) == 0;
    });
  }

  static std::string rttime_text() {
    rlimit now{};
    ::getrlimit(RLIMIT_RTTIME, &now);
    return std::to_string(now.rlim_cur) + "/" + std::to_string(now.rlim_max);
  }

  rlimit saved_rttime_{};
};

TEST_F(EngineRealtimeTest, RefusedFifoAsksRealtimeKitForTheRenderThreadAfterLimitingItsTime) {
  if (!test::PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  for (const bool service_refuses : {false, true}) {
    SCOPED_TRACE(service_refuses ? "real-time refused" : "real-time granted");
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    test::FakeRealtimeKit service(bus.address(), service_refuses);
    ASSERT_TRUE(service.started());
    test::BusEnvironment env(bus.address());
    const size_t expected_calls = service_refuses ? 2 : 1;
    render_calls = 0;

    start(&refuse_fifo);
    ASSERT_TRUE(settles([&] { return render_calls > 0 && service.calls().size() >= expected_calls; }))
        << "RealtimeKit was not asked";
    // The render's priority 10 is lowered to the service's 8; the limit is the service's 200 ms,
    // already in force when the call arrives.
    const std::string thread = std::to_string(render_thread_id.load());
    Calls expected{"MakeThreadRealtime(" + thread + ",8) rttime=200000/200000"};
    if (service_refuses) expected.push_back("MakeThreadHighPriority(" + thread + ",-11) rttime=200000/200000");
    EXPECT_EQ(service.calls(), expected);
    engine.reset();
    ::setrlimit(RLIMIT_RTTIME, &saved_rttime_);
  }
}

TEST_F(EngineRealtimeTest, GrantedFifoOrNoServiceOrNoBusLeavesEverythingAsItWas) {
  if (!test::PrivateSessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.started());
  const struct {
    const char* name;
    bool serve;
    std::string address;
    FifoScheduler ask_fifo;
  } cases[] = {
      {"SCHED_FIFO granted", true, bus.address(), &grant_fifo},
      {"no service on the bus", false, bus.address(), &refuse_fifo},
      {"no bus", false, "", &refuse_fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::FakeRealtimeKit> service;
    if (c.serve) {
      ASSERT_TRUE(service.emplace(bus.address(), false).started());
    }
    test::BusEnvironment env(c.address);
    const std::string rttime_before = rttime_text();
    render_calls = 0;

    start(c.ask_fifo);
    ASSERT_TRUE(set_up_taken());
    const uint64_t calls = render_calls;
    EXPECT_TRUE(settles([&] { return render_calls > calls + 10; })) << "the render stopped";
    EXPECT_EQ(live_devices(), std::vector<std::string>{"spk"});
    EXPECT_FALSE(fallback());
    EXPECT_EQ(rttime_text(), rttime_before);
    if (service) {
      EXPECT_TRUE(service->calls().empty());
    }
    engine.reset();
  }
}

}  // namespace
}  // namespace qv
