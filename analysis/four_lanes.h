// Stretches of a track filtered side by side; four floats side by side for the vector unit (the
// compilers' vector extension), a 4 × 4 transpose that turns four runs of samples into four
// frames of the four runs, and the silencing of samples that are not finite, four at a time.
// Analysing threads; no state.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace qv {

// `count` units (hops, blocks) cut into N stretches filtered side by side: stretch s yields
// units [first[s], first[s + 1]) and starts filtering at start[s], up to `warm_up` units
// earlier so that its filters have settled where its own units begin. Every stretch runs for
// `longest` units.
template <int N>
struct Stretches {
  std::array<uint64_t, N + 1> first{};
  std::array<uint64_t, N> start{};
  uint64_t longest = 0;

  Stretches(uint64_t count, uint64_t warm_up) {
    for (int s = 0; s <= N; ++s) first[s] = count * static_cast<uint64_t>(s) / N;
    for (int s = 0; s < N; ++s) {
      start[s] = first[s] - std::min(first[s], warm_up);
      longest = std::max(longest, first[s + 1] - start[s]);
    }
  }
  // Whether `unit`, read by stretch s, is one of its own rather than part of its warm-up.
  bool yields(int s, uint64_t unit) const { return unit >= first[s] && unit < first[s + 1]; }
};

using Four = float __attribute__((vector_size(4 * sizeof(float))));
using FourIndexes = int __attribute__((vector_size(4 * sizeof(int))));
using FourBits = unsigned __attribute__((vector_size(4 * sizeof(unsigned))));

// runs[r] points at four consecutive samples of run r; frames[f] gets sample f of each run.
inline void transpose4(const float* const runs[4], Four frames[4]) {
  Four a, b, c, d;
  std::memcpy(&a, runs[0], sizeof a);
  std::memcpy(&b, runs[1], sizeof b);
  std::memcpy(&c, runs[2], sizeof c);
  std::memcpy(&d, runs[3], sizeof d);
  const Four ab_low = __builtin_shuffle(a, b, FourIndexes{0, 4, 1, 5});
  const Four ab_high = __builtin_shuffle(a, b, FourIndexes{2, 6, 3, 7});
  const Four cd_low = __builtin_shuffle(c, d, FourIndexes{0, 4, 1, 5});
  const Four cd_high = __builtin_shuffle(c, d, FourIndexes{2, 6, 3, 7});
  frames[0] = __builtin_shuffle(ab_low, cd_low, FourIndexes{0, 1, 4, 5});
  frames[1] = __builtin_shuffle(ab_low, cd_low, FourIndexes{2, 3, 6, 7});
  frames[2] = __builtin_shuffle(ab_high, cd_high, FourIndexes{0, 1, 4, 5});
  frames[3] = __builtin_shuffle(ab_high, cd_high, FourIndexes{2, 3, 6, 7});
}

// Samples that are not finite (their exponent all ones) become 0; the rest stay as they are.
// Without a branch: these run once a sample.
inline float finite_or_zero(float x) {
  unsigned bits;
  std::memcpy(&bits, &x, sizeof bits);
  const unsigned finite = (bits & 0x7F800000u) != 0x7F800000u;
  bits &= 0u - finite;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

inline Four finite_or_zero(Four x) {
  FourBits bits;
  std::memcpy(&bits, &x, sizeof bits);
  // A comparison of vectors gives all ones or zero per lane, as signed integers.
  const auto finite = (bits & 0x7F800000u) != 0x7F800000u;
  FourBits mask;
  std::memcpy(&mask, &finite, sizeof mask);
  bits &= mask;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace qv
