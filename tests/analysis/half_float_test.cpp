// binary16 conversions: the values the stem cache relies on, and the F16C forms against the
// scalar ones over every half and every float.
#include "analysis/half_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(HalfFloat, RoundsToNearestEvenAndSaturatesToInfinity) {
  struct Case {
    float in;
    uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {0.1f, 0x2E66},                             // reads back as 0.0999755859375
      {70000.0f, 0x7C00},                         // beyond the largest half
      {65520.0f, 0x7C00},                         // the tie above 65504 goes to infinity
      {65519.996f, 0x7BFF},                       // just below the tie stays finite
      {-70000.0f, 0xFC00},
      {std::ldexp(1.0f, -25), 0x0000},            // the tie with the smallest subnormal rounds to even zero
      {-std::ldexp(1.0f, -25), 0x8000},           // sign kept
      {std::nextafter(std::ldexp(1.0f, -25), 1.0f), 0x0001},
      {std::ldexp(1.0f, -24), 0x0001},            // smallest subnormal
      {std::ldexp(3.0f, -25), 0x0002},            // 1.5 units: tie to even (2)
      {std::ldexp(5.0f, -25), 0x0002},            // 2.5 units: tie to even (2)
      {std::ldexp(1.0f, -14), 0x0400},            // smallest normal
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},     // tie between 1 and its successor: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},     // tie: rounds up to even
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f32_to_f16_scalar(c.in), c.half) << c.in;
    EXPECT_EQ(f32_to_f16(c.in), c.half) << c.in;
  }
  EXPECT_EQ(f16_to_f32(f32_to_f16(0.1f)), 0.0999755859375f);
  EXPECT_EQ(f16_to_f32(f32_to_f16(1.0f)), 1.0f);
  EXPECT_EQ(f16_to_f32(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f16_to_f32(0x0001), std::ldexp(1.0f, -24));
}

TEST(HalfFloat, NaNsStayQuietNaNsWithTheirTopPayloadBits) {
  // A signalling f32 NaN with payload bits high and low: the top ten survive, quiet bit set.
  const float snan = std::bit_cast<float>(0x7F80'2001u | (0x155u << 13));
  EXPECT_EQ(f32_to_f16(snan), 0x7E00 | 0x155);
  const float back = f16_to_f32(0x7C01);  // signalling half NaN, payload 1
  EXPECT_EQ(std::bit_cast<uint32_t>(back), 0x7FC0'0000u | (1u << 13));
  EXPECT_EQ(std::bit_cast<uint32_t>(f16_to_f32(0xFE00)), 0xFFC0'0000u);
}

TEST(HalfFloat, EveryHalfConvertsExactlyAndBackAndF16cAgrees) {
  std::vector<uint16_t> halves(65536);
  for (uint32_t i = 0; i < 65536; ++i) halves[i] = static_cast<uint16_t>(i);
  std::vector<float> scalar(65536);
  for (uint32_t i = 0; i < 65536; ++i) {
    scalar[i] = f16_to_f32_scalar(halves[i]);
    const bool nan = (i & 0x7C00) == 0x7C00 && (i & 0x3FF) != 0;
    if (!nan) {
      EXPECT_EQ(f32_to_f16_scalar(scalar[i]), halves[i]) << i;
    }
  }
  if (!cpu_has_f16c()) GTEST_SKIP() << "no F16C on this processor";
  std::vector<float> vector(65536);
  f16_to_f32_f16c(halves.data(), vector.data(), halves.size());
  for (uint32_t i = 0; i < 65536; ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(vector[i]), std::bit_cast<uint32_t>(scalar[i])) << "half " << i;
  }
}

TEST(HalfFloat, EveryFloatConvertsTheSameWithF16cAndScalarCode) {
  if (!cpu_has_f16c()) GTEST_SKIP() << "no F16C on this processor";
  constexpr uint64_t kChunk = 1u << 16;
  constexpr uint64_t kChunks = (uint64_t{1} << 32) / kChunk;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> mismatches{0};
  std::atomic<uint64_t> first_mismatch{~uint64_t{0}};
  auto worker = [&] {
    std::vector<float> in(kChunk);
    std::vector<uint16_t> out(kChunk);
    // relaxed: a work counter; each chunk is claimed once and touches no shared data.
    for (uint64_t chunk; (chunk = next.fetch_add(1, std::memory_order_relaxed)) < kChunks;) {
      for (uint64_t i = 0; i < kChunk; ++i) in[i] = std::bit_cast<float>(static_cast<uint32_t>(chunk * kChunk + i));
      f32_to_f16_f16c(in.data(), out.data(), kChunk);
      for (uint64_t i = 0; i < kChunk; ++i) {
        if (out[i] != f32_to_f16_scalar(in[i])) {
          mismatches.fetch_add(1, std::memory_order_relaxed);  // relaxed: read after join
          uint64_t bits = chunk * kChunk + i;
          uint64_t seen = first_mismatch.load(std::memory_order_relaxed);
          while (bits < seen && !first_mismatch.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
          }
        }
      }
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(mismatches.load(), 0u) << "first differing float bits: " << std::hex << first_mismatch.load();
}

TEST(HalfFloat, InterleavedPairsMatchBetweenTheTwoForms) {
  // 37 frames: four vector steps and a scalar tail.
  std::vector<float> left(37), right(37);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(i) * 0.37f - 3.0f;
    right[i] = -static_cast<float>(i) * 1234.5f;
  }
  std::vector<uint16_t> a(74), b(74);
  f32_pairs_to_f16(left.data(), right.data(), a.data(), 37, false);
  f32_pairs_to_f16(left.data(), right.data(), b.data(), 37, true);
  EXPECT_EQ(a, b);
  for (size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(a[2 * i], f32_to_f16(left[i]));
    EXPECT_EQ(a[2 * i + 1], f32_to_f16(right[i]));
  }
  std::vector<float> l1(37), r1(37), l2(37), r2(37);
  f16_to_f32_pairs(a.data(), l1.data(), r1.data(), 37, false);
  f16_to_f32_pairs(a.data(), l2.data(), r2.data(), 37, true);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

}  // namespace
}  // namespace qv
