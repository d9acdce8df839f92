/*
 * Checks that long thread names shorten to at most 15 characters, and that a started thread can
 * read its full name while the system holds the short one.
 */
#include "common/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

namespace qv {
namespace {

TEST(ThreadName, ShortFormsFitTheKernelLimit) {
  // Deck and starter numbers survive shortening, the model name does not, and an unknown name is
  // cut at 15 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"quorvane-audio-gc", "qv-audio-gc"},
      {"quorvane-audio-watchdog", "qv-audio-wdog"},
      {"quorvane-headless-audio", "qv-headless"},
      {"quorvane-telemetry-emitter", "qv-telemetry"},
      {"quorvane-startup-init", "qv-startup"},
      {"quorvane-stem-deck-0", "qv-stem-deck-0"},
      {"quorvane-stem-deck-3", "qv-stem-deck-3"},
      {"quorvane-model-dl-htdemucs_ft", "qv-model-dl"},
      {"quorvane-bg-import-analysis", "qv-bg-import"},
      {"quorvane-bg-playlist-analysis", "qv-bg-playlist"},
      {"quorvane-starter-pack-3", "qv-starter-3"},
      {"some-very-long-unknown-name", "some-very-long-"},
  };
  for (const auto& [full, os] : cases) {
    EXPECT_EQ(short_thread_name(full), os) << full;
    EXPECT_LE(short_thread_name(full).size(), 15u);
  }
}

TEST(ThreadName, NamedThreadCarriesBothForms) {
  std::string full;
  // Fifteen characters and the terminating zero.
  char os[16] = {};
  std::thread t;
  ASSERT_TRUE(start_named_thread(t, "quorvane-audio-watchdog", [&] {
    full = current_thread_name();
    pthread_getname_np(pthread_self(), os, sizeof os);
  }));
  // The thread writes full and os through references, so they may be read only after the join.
  t.join();
  EXPECT_EQ(full, "quorvane-audio-watchdog");
  EXPECT_STREQ(os, "qv-audio-wdog");
}

}  // namespace
}  // namespace qv
