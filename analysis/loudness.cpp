// The integrated loudness of the whole track, as a broadcast loudness meter reads it: each
// channel through the K-weighting filter (a high shelf of +4 dB above about 1.7 kHz, then a
// high-pass at 38 Hz, designed for the track's rate from their analogue prototypes), mean
// squares per 100 ms, 400 ms blocks overlapping by three quarters, an absolute gate at −70
// LUFS and a relative gate 10 LU below the gated mean. A track shorter than one block is one
// block. Single precision is enough: the readings meet a broadcast meter's to its tenth of a
// LU.
#include "analysis/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "analysis/four_lanes.h"
#include "common/float_util.h"

namespace qv {
namespace {

constexpr double kLoudnessOffsetDb = -0.691;
constexpr double kSilenceLufs = -120.691;
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
constexpr int kSubBlocksPerBlock = 4;  // 400 ms blocks every 100 ms
constexpr float kTargetLufs = -14.0f;
constexpr float kMaxGainDb = 12.0f;

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The two stages of the K-weighting filter for `rate`, by the bilinear transform of the
// standard's analogue prototypes (so that 44.1 kHz and 96 kHz tracks read like 48 kHz ones).
struct KWeighting {
  Biquad shelf;
  Biquad high_pass;
};

KWeighting k_weighting(double rate) {
  KWeighting k{};
  {
    constexpr double kShelfHz = 1681.974450955533;
    constexpr double kShelfGainDb = 3.999843853973347;
    constexpr double kShelfQ = 0.7071752369554196;
    const double t = std::tan(std::numbers::pi * kShelfHz / rate);
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + t / kShelfQ + t * t;
    k.shelf = {(vh + vb * t / kShelfQ + t * t) / a0, 2.0 * (t * t - vh) / a0, (vh - vb * t / kShelfQ + t * t) / a0,
               2.0 * (t * t - 1.0) / a0, (1.0 - t / kShelfQ + t * t) / a0};
  }
  {
    constexpr double kHighPassHz = 38.13547087602444;
    constexpr double kHighPassQ = 0.5003270373238773;
    const double t = std::tan(std::numbers::pi * kHighPassHz / rate);
    const double a0 = 1.0 + t / kHighPassQ + t * t;
    k.high_pass = {1.0, -2.0, 1.0, 2.0 * (t * t - 1.0) / a0, (1.0 - t / kHighPassQ + t * t) / a0};
  }
  return k;
}

// The track is filtered as sixteen chains side by side: both channels of eight stretches, each
// stretch but the first warmed up on the 200 ms before it (the filters' memory is far shorter),
// so that the chains are independent and the vector unit runs them at once.
constexpr int kLoudnessStretches = 8;
constexpr uint64_t kWarmUpSubBlocks = 2;
using Lanes = float __attribute__((vector_size(2 * kLoudnessStretches * sizeof(float))));

// Filters `x` in place through both stages.
struct KLanes {
  Lanes s1{}, s2{}, h1{}, h2{};
  float b0, b1, b2, a1, a2, c1, c2;
  explicit KLanes(const KWeighting& k)
      : b0(static_cast<float>(k.shelf.b0)),
        b1(static_cast<float>(k.shelf.b1)),
        b2(static_cast<float>(k.shelf.b2)),
        a1(static_cast<float>(k.shelf.a1)),
        a2(static_cast<float>(k.shelf.a2)),
        c1(static_cast<float>(k.high_pass.a1)),
        c2(static_cast<float>(k.high_pass.a2)) {}
  void step(Lanes& x) {
    const Lanes y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    x = y + h1;  // the high-pass's numerator is 1, −2, 1
    h1 = -2.0f * y - c1 * x + h2;
    h2 = y - c2 * x;
  }
};

// Interleaves `n` frames of the chains' channels, four channels and four frames at a time;
// a sample that is not finite counts as silence (it would poison its chain's state for the rest
// of the track).
void interleave(const float* const* channels, uint64_t begin, uint64_t n, float* interleaved) {
  constexpr int kChains = 2 * kLoudnessStretches;
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int c = 0; c < kChains; c += 4) {
      const float* runs[4] = {channels[c] + begin + i, channels[c + 1] + begin + i, channels[c + 2] + begin + i,
                              channels[c + 3] + begin + i};
      Four frames[4];
      transpose4(runs, frames);
      for (int f = 0; f < 4; ++f) {
        const Four x = finite_or_zero(frames[f]);
        std::memcpy(interleaved + (i + static_cast<uint64_t>(f)) * kChains + c, &x, sizeof x);
      }
    }
  }
  for (; i < n; ++i) {
    for (int c = 0; c < kChains; ++c) interleaved[i * kChains + static_cast<uint64_t>(c)] = finite_or_zero(channels[c][begin + i]);
  }
}

// One sub-block of every chain, with each chain's sum of squares into `sums`, through a small
// interleaved buffer (a piece at a time, in the first-level cache) so that the filter loop
// reads one vector a frame.
void filter_sub_block(KLanes& state, const float* const* channels, uint64_t step, float* sums) {
  constexpr uint64_t kPiece = 256;
  // A local copy: the float buffer below could alias the chains' state, which would then be
  // stored and reloaded around every sample.
  KLanes chains = state;
  float interleaved[kPiece * 2 * kLoudnessStretches];
  Lanes total{};
  for (uint64_t begin = 0; begin < step; begin += kPiece) {
    const uint64_t n = std::min(kPiece, step - begin);
    interleave(channels, begin, n, interleaved);
    for (uint64_t i = 0; i < n; ++i) {
      Lanes x;
      std::memcpy(&x, interleaved + i * 2 * kLoudnessStretches, sizeof x);
      chains.step(x);
      total += x * x;
    }
  }
  std::memcpy(sums, &total, sizeof total);
  state = chains;
}

double lufs_of(double power) { return kLoudnessOffsetDb + 10.0 * std::log10(power); }

}  // namespace

float autogain_for(float lufs_integrated) {
  // A NaN level (non-finite samples) gets no gain rather than a NaN one.
  return clamp_nan(kTargetLufs - lufs_integrated, -kMaxGainDb, kMaxGainDb, 0.0f);
}

int32_t energy_for(float lufs_integrated) {
  const float rating = std::round(((lufs_integrated + 22.0f) / 14.0f) * 10.0f);
  return std::clamp(saturating_cast<int32_t>(rating), 1, 10);
}

LoudnessAnalysis measure_loudness(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return LoudnessAnalysis{};
  const double rate = audio.sample_rate == 0 ? 44100.0 : static_cast<double>(audio.sample_rate);
  const KWeighting k = k_weighting(rate);

  // Mean square (both channels summed) of each 100 ms; a track shorter than a block is read
  // whole as one block.
  const uint64_t sub_frames = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(rate / 10.0)));
  const bool one_block = frames < sub_frames * kSubBlocksPerBlock;
  const uint64_t step = one_block ? frames : sub_frames;
  const uint64_t sub_count = frames / step;
  std::vector<double> sub_powers(static_cast<size_t>(sub_count), 0.0);
  const Stretches<kLoudnessStretches> stretches(sub_count, kWarmUpSubBlocks);
  KLanes chains(k);
  const std::vector<float> silence(static_cast<size_t>(step), 0.0f);
  for (uint64_t sub = 0; sub < stretches.longest; ++sub) {
    // Each chain reads its own sub-block, or silence once its stretch has run out of audio.
    const float* channels[2 * kLoudnessStretches];
    for (int s = 0; s < kLoudnessStretches; ++s) {
      const uint64_t index = stretches.start[s] + sub;
      const bool inside = index < sub_count;
      channels[2 * s] = inside ? audio.left.data() + index * step : silence.data();
      channels[2 * s + 1] = inside ? audio.right.data() + index * step : silence.data();
    }
    float sums[2 * kLoudnessStretches];
    filter_sub_block(chains, channels, step, sums);
    for (int s = 0; s < kLoudnessStretches; ++s) {
      const uint64_t index = stretches.start[s] + sub;
      if (stretches.yields(s, index)) {
        sub_powers[static_cast<size_t>(index)] = (static_cast<double>(sums[2 * s]) + sums[2 * s + 1]) / static_cast<double>(step);
      }
    }
  }

  std::vector<double> blocks;
  if (one_block) {
    blocks = sub_powers;
  } else {
    for (size_t j = 0; j + kSubBlocksPerBlock <= sub_powers.size(); ++j) {
      double sum = 0.0;
      for (int s = 0; s < kSubBlocksPerBlock; ++s) sum += sub_powers[j + static_cast<size_t>(s)];
      blocks.push_back(sum / kSubBlocksPerBlock);
    }
  }

  const auto gated_mean = [&](double threshold_lufs) {
    double sum = 0.0;
    size_t count = 0;
    for (const double p : blocks) {
      if (p > 0.0 && lufs_of(p) > threshold_lufs) {
        sum += p;
        ++count;
      }
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
  };
  const double above_absolute = gated_mean(kAbsoluteGateLufs);
  double lufs = kSilenceLufs;
  if (above_absolute > 0.0) {
    const double gated = gated_mean(lufs_of(above_absolute) + kRelativeGateLu);
    if (gated > 0.0) lufs = lufs_of(gated);
  }

  LoudnessAnalysis result;
  result.lufs_integrated = static_cast<float>(lufs);
  result.autogain_db = autogain_for(result.lufs_integrated);
  result.energy_level = energy_for(result.lufs_integrated);
  return result;
}

}  // namespace qv
