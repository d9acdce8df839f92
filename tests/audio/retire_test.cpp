/*
 * Checks that references handed to a RetireSide's ring are released once each, and on which
 * thread. Every Probe adds one to one of two counters when it is destroyed, chosen by comparing
 * the destroying thread with the id it was given. The tests cover a running thread, a side that
 * goes out of scope, and a start that gets no thread, so that the ring only fills.
 */
#include "audio/retire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_for.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records on which thread it was freed.
struct Probe : DecodedAudio {
  explicit Probe(std::atomic<int>* freed_elsewhere, std::atomic<int>* freed_here, std::thread::id here)
      : elsewhere_(freed_elsewhere), here_(freed_here), here_id_(here) {}
  ~Probe() override {
    if (std::this_thread::get_id() == here_id_) ++*here_;
    else ++*elsewhere_;
  }
  std::atomic<int>* elsewhere_;
  std::atomic<int>* here_;
  std::thread::id here_id_;
};

TEST(RetireThread, ReleasesRetiredItemsOffTheRenderThread) {
  std::atomic<int> elsewhere{0}, here{0};
  RetireSide side = RetireSide::start();
  ASSERT_TRUE(side.thread_running());
  for (int i = 0; i < 10; ++i) {
    retire_ref(side.ring(), GcKind::DecodedAudio,
               Ref<DecodedAudio>::adopt(new Probe(&elsewhere, &here, std::this_thread::get_id())));
  }
  EXPECT_TRUE(test::wait_for([&] { return elsewhere == 10; }, 30s));
  EXPECT_EQ(here, 0);
}

TEST(RetireThread, EndsAndReleasesTheRestWhenTheRenderSideGoes) {
  std::atomic<int> elsewhere{0}, here{0};
  {
    RetireSide side = RetireSide::start();
    retire_ref(side.ring(), GcKind::DecodedAudio,
               Ref<DecodedAudio>::adopt(new Probe(&elsewhere, &here, std::this_thread::get_id())));
  }  // joins the thread
  // Either thread may do this last release, so only the sum is fixed.
  EXPECT_EQ(elsewhere + here, 1);
}

TEST(RetireThread, WithoutAThreadTheFullRingMakesTheRenderReleaseItself) {
  // Returns false without running the function it is given, so no thread ever drains the ring.
  const auto refuse = [](std::thread&, std::function<void()>) { return false; };
  testing::internal::CaptureStderr();
  RetireSide side = RetireSide::start(refuse);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[Quorvane Audio] Could not start the retire thread; releasing on the audio thread.\n");
  EXPECT_FALSE(side.thread_running());

  // Declared after side and so destroyed before it: the reassignment at the end must empty the
  // ring while these counters still exist.
  std::atomic<int> elsewhere{0}, here{0};
  const auto id = std::this_thread::get_id();
  for (int i = 0; i < 256; ++i) {
    retire_ref(side.ring(), GcKind::BeatGrid, Ref<DecodedAudio>::adopt(new Probe(&elsewhere, &here, id)));
  }
  EXPECT_EQ(here, 0);  // all 256 wait in the ring
  retire_ref(side.ring(), GcKind::BeatGrid, Ref<DecodedAudio>::adopt(new Probe(&elsewhere, &here, id)));
  EXPECT_EQ(here, 1);  // the 257th is released at once by the caller
  side = RetireSide();  // what the ring held is released too, nothing leaks
  EXPECT_EQ(here + elsewhere, 257);
}

}  // namespace
}  // namespace qv
