// The stem cache's room on a disk of the test's own (skipped where none can be mounted): four
// decks writing their caches at the same moment keep the disk's margin and the folder's cap
// between them, and no old cache goes for a new one that is not then written.
#include "stems/stem_cache_room.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cmath>
#include <latch>
#include <regex>
#include <thread>

#include "small_disk.h"
#include "stems/stem_cache.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrames = 100000;  // 2 MB a file
constexpr uint64_t kFileBytes = kStemCacheHeaderBytes + kStemCacheBytesPerFrame * kFrames;

Ref<StemSet> silent_stems() {
  auto set = make_ref<StemSet>();
  set->frames = kFrames;
  for (StemChannelPair& s : set->stems) {
    s.frames = kFrames;
    s.halves.assign(2 * kFrames, 0);
  }
  return set;
}

uint64_t free_bytes(const fs::path& folder) {
  struct statvfs fs {};
  ::statvfs(folder.c_str(), &fs);
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

uint64_t cache_bytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) total += e.file_size();
  return total;
}

TEST(StemCacheRoom, FourCachesWrittenAtOnceKeepTheMarginAndTheCap) {
  const Ref<StemSet> stems = silent_stems();
  // Each limit leaves room for two and a half files. A deck that decides after others have
  // written may still write, in place of the file used longest ago.
  const struct {
    const char* name;
    bool at_margin;
  } cases[] = {{"at the disk's margin", true}, {"at the cache's cap", false}};
  for (const auto& c : cases) {
    test::SmallDisk disk(32u << 20);
    if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
    const fs::path folder = disk.path() / "stems";
    fs::create_directories(folder);
    const uint64_t margin = free_bytes(folder) - kFileBytes * 5 / 2;
    const uint64_t cap = kFileBytes * 5 / 2;
    const StemCacheLimits limits =
        c.at_margin ? StemCacheLimits{.min_free_bytes = margin, .min_free_share = 0.0, .max_cache_share = 1.0}
                    : StemCacheLimits{.min_free_bytes = 0, .min_free_share = 0.0, .max_cache_bytes = cap, .max_cache_share = 1.0};

    std::latch together(4);
    std::vector<StemCacheWrite> writes(4);
    std::vector<std::thread> decks;
    for (int deck = 0; deck < 4; ++deck) {
      decks.emplace_back([&, deck] {
        together.arrive_and_wait();
        writes[deck] = write_stem_cache_within_limits(folder / ("deck" + std::to_string(deck) + ".qvstem"), *stems, limits);
      });
    }
    for (std::thread& t : decks) t.join();

    int written = 0;
    for (const StemCacheWrite& w : writes) written += w.path.empty() ? 0 : 1;
    EXPECT_GE(written, 1) << c.name;
    if (c.at_margin) {
      EXPECT_GE(free_bytes(folder), margin) << c.name;
    } else {
      EXPECT_LE(cache_bytes(folder), cap) << c.name;
    }
    for (const StemCacheWrite& w : writes) {
      if (w.path.empty()) {
        EXPECT_NE(w.skipped.find(c.at_margin ? "the disk is nearly full" : "would pass its cap"), std::string::npos)
            << c.name << ": " << w.skipped;
      }
    }
  }
}

// An old cache is removed to make room under the cap only when the new one is then written.
TEST(StemCacheRoom, NoCacheIsRemovedForOneThatIsSkipped) {
  test::SmallDisk disk(32u << 20);
  if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
  const fs::path folder = disk.path() / "stems";
  const Ref<StemSet> stems = silent_stems();
  const StemCacheLimits no_margin{.min_free_bytes = 0, .min_free_share = 0.0, .max_cache_bytes = kFileBytes * 3 / 2,
                                  .max_cache_share = 1.0};
  ASSERT_FALSE(write_stem_cache_within_limits(folder / "old.qvstem", *stems, no_margin).path.empty());

  // Removing the old file would free 2 MB, not enough for the margin.
  StemCacheLimits tight = no_margin;
  tight.min_free_bytes = free_bytes(folder) + kFileBytes / 2;
  const StemCacheWrite skipped = write_stem_cache_within_limits(folder / "new.qvstem", *stems, tight);
  EXPECT_TRUE(skipped.path.empty());
  EXPECT_TRUE(skipped.removed.empty());
  EXPECT_TRUE(fs::exists(folder / "old.qvstem"));

  // Enough once it goes: it goes, and the new file takes its place.
  tight.min_free_bytes = free_bytes(folder) - kFileBytes / 2;
  const StemCacheWrite written = write_stem_cache_within_limits(folder / "new.qvstem", *stems, tight);
  EXPECT_EQ(written.path, folder / "new.qvstem");
  EXPECT_EQ(written.removed, std::vector<fs::path>{folder / "old.qvstem"});
}

// A skipped cache's reason states the room left and the margin each as one true number: two
// sizes that differ never read as the same text (1.07 GB against 1 GiB read "1.1 GB" twice).
TEST(StemCacheRoom, TheReasonNamesTwoDifferentSizesEachWithinItsRounding) {
  test::SmallDisk disk(3ull << 30);  // tmpfs takes memory only for what is written
  if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
  const fs::path folder = disk.path() / "stems";
  fs::create_directories(folder);
  const Ref<StemSet> stems = silent_stems();
  const uint64_t left = free_bytes(folder) - kFileBytes;
  const std::regex reason(R"(only ([0-9.]+) (MB|GB) would stay free; the stem cache leaves at least ([0-9.]+) (MB|GB)\))");
  const auto bytes_of = [](const std::string& number, const std::string& unit) {
    return std::stod(number) * (unit == "GB" ? 1e9 : 1e6);
  };
  const auto half_step = [](const std::string& number, const std::string& unit) {
    const size_t dot = number.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(number.size() - dot - 1);
    return 0.5 * std::pow(10.0, -decimals) * (unit == "GB" ? 1e9 : 1e6);
  };
  for (const uint64_t short_by : {uint64_t{1}, uint64_t{3'000'000}, uint64_t{40'000'000}, uint64_t{900'000'000}}) {
    const uint64_t margin = left + short_by;
    const StemCacheWrite w = write_stem_cache_within_limits(folder / "x.qvstem", *stems,
                                                            StemCacheLimits{.min_free_bytes = margin, .min_free_share = 0.0, .max_cache_share = 1.0});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(w.skipped, m, reason)) << w.skipped;
    EXPECT_NE(m[1].str() + m[2].str(), m[3].str() + m[4].str()) << w.skipped;
    // Cut down and up where nearest rounding cannot part them: within one step either way.
    EXPECT_NEAR(bytes_of(m[1], m[2]), static_cast<double>(left), 2 * half_step(m[1], m[2])) << w.skipped;
    EXPECT_NEAR(bytes_of(m[3], m[4]), static_cast<double>(margin), 2 * half_step(m[3], m[4])) << w.skipped;
  }
}

}  // namespace
}  // namespace qv
