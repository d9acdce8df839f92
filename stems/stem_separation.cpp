// The separator's per-frame arithmetic, in the fixed order that makes its output reproducible,
// and the cache-or-separate wrapper.
#include "stems/stem_separation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "analysis/half_float.h"
#include "common/huge_pages.h"
#include "stems/stem_cache.h"
#include "stems/stem_cache_room.h"
#include "stems/stems_manager.h"

namespace qv {
namespace {

// One-pole low-pass / envelope follower: y = (1 - c) x + c y_prev.
struct OnePole {
  float c = 0.0f;
  float one_minus_c = 0.0f;
  float y = 0.0f;
  explicit OnePole(float coefficient) : c(coefficient), one_minus_c(1.0f - coefficient) {}
  float step(float x) {
    y = one_minus_c * x + c * y;
    return y;
  }
};

// Frames the pass computes in 32-bit floats before it rounds them into the set: small enough to
// stay in the cache, large enough for the block conversion.
constexpr uint64_t kChunkFrames = 4096;

// Frames between two yields of the processor, so a long separation shares its core.
constexpr uint64_t kYieldFrames = uint64_t{1} << 18;

constexpr int kBusyPolls = 8;
constexpr std::chrono::milliseconds kBusyPollInterval{50};

bool plain_file_name(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

}  // namespace

Ref<StemSet> separate_stems_algorithmic(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  Ref<StemSet> set;
  // The pass computes a chunk of each stem in 32-bit floats, then rounds it into the set.
  std::array<std::vector<float>, 2 * kStemCount> chunk;
  try {
    set = make_ref<StemSet>();
    for (StemChannelPair& stem : set->stems) {
      resize_on_huge_pages(stem.halves, 2 * frames);
      stem.frames = frames;
      stem.sample_rate = audio.sample_rate;
    }
    for (std::vector<float>& channel : chunk) channel.resize(kChunkFrames);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  set->frames = frames;
  set->sample_rate = audio.sample_rate;
  set->model_flag = false;

  const float sr = static_cast<float>(audio.sample_rate);
  OnePole low_l(std::exp(-879.646f / sr)), low_r(std::exp(-879.646f / sr));
  OnePole bass_l(std::exp(-1759.292f / sr)), bass_r(std::exp(-1759.292f / sr));
  OnePole high_l(std::exp(-26389.379f / sr)), high_r(std::exp(-26389.379f / sr));
  OnePole slow(std::exp(-1.0f / (0.14f * sr)));
  OnePole fast(std::exp(-1.0f / (0.015f * sr)));

  const float* in_l = audio.left.data();
  const float* in_r = audio.right.data();
  const auto left = [&](StemIndex k) { return chunk[2 * static_cast<size_t>(k)].data(); };
  const auto right = [&](StemIndex k) { return chunk[2 * static_cast<size_t>(k) + 1].data(); };
  float* vocal_l = left(StemIndex::Vocal);
  float* vocal_r = right(StemIndex::Vocal);
  float* instrumental_l = left(StemIndex::Instrumental);
  float* instrumental_r = right(StemIndex::Instrumental);
  float* bass_out_l = left(StemIndex::Bass);
  float* bass_out_r = right(StemIndex::Bass);
  float* kick_l = left(StemIndex::Kick);
  float* kick_r = right(StemIndex::Kick);
  float* hihat_l = left(StemIndex::HiHat);
  float* hihat_r = right(StemIndex::HiHat);

  for (uint64_t start = 0; start < frames; start += kChunkFrames) {
    const uint64_t count = std::min<uint64_t>(kChunkFrames, frames - start);
    for (uint64_t c = 0; c < count; ++c) {
      const uint64_t n = start + c;
      if (n != 0 && n % kYieldFrames == 0) std::this_thread::yield();
      const float l = in_l[n];
      const float r = in_r[n];

      const float low_left = low_l.step(l);
      const float low_right = low_r.step(r);
      const float lo280_left = bass_l.step(l);
      const float lo280_right = bass_r.step(r);
      const float lo4k_left = high_l.step(l);
      const float lo4k_right = high_r.step(r);

      const float band_left = lo4k_left - lo280_left;
      const float band_right = lo4k_right - lo280_right;
      const float mid = (band_left + band_right) * 0.5f;
      const float side = (band_left - band_right) * 0.5f;

      const float ratio = std::fabs(mid) / ((std::fabs(side) * 1.1f + std::fabs(mid)) + 0.00001f);
      const float vocal_gain = std::min(std::max(0.15f, ratio), 1.0f);
      const float v = vocal_gain * mid;
      vocal_l[c] = v;
      vocal_r[c] = v;
      const float rest = mid - v;
      instrumental_l[c] = side + rest;
      instrumental_r[c] = rest - side;

      const float e = std::fabs(low_left + low_right) * 0.5f;
      const float slow_env = slow.step(e);
      const float fast_env = fast.step(e);
      const float kick_gain =
          std::min(std::max(0.0f, (fast_env - 0.85f * slow_env) / (fast_env + 0.00001f)), 1.0f);
      const float kick_left = low_left * kick_gain;
      const float kick_right = low_right * kick_gain;
      kick_l[c] = kick_left;
      kick_r[c] = kick_right;
      bass_out_l[c] = lo280_left - kick_left;
      bass_out_r[c] = lo280_right - kick_right;

      hihat_l[c] = l - lo4k_left;
      hihat_r[c] = r - lo4k_right;
    }
    // Rounded once, as the cache file stores them: a deck plays the same samples either way.
    for (size_t k = 0; k < kStemCount; ++k) {
      f32_pairs_to_f16(chunk[2 * k].data(), chunk[2 * k + 1].data(), set->stems[k].halves.data() + 2 * start,
                       static_cast<size_t>(count));
    }
  }
  return set;
}

void sleep_for_real(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

StemsFound get_or_create_stems(const DecodedAudio& audio, std::string_view cache_key, StemsManager& manager,
                               const StemSleeper& sleep) {
  StemsFound found;
  const bool cacheable = plain_file_name(cache_key);
  std::filesystem::path path;
  if (cacheable) {
    path = manager.stems_dir() / (std::string(cache_key) + ".qvstem");
    if (Result<Ref<StemSet>> cached = read_stem_cache(path)) {
      touch_stem_cache(path);
      found.stems = std::move(cached).value();
      found.cache_file = path;
      return found;
    }
  }

  // Give an overloaded engine a moment, but never hold a deck's stems back for long.
  for (int poll = 0; poll < kBusyPolls && manager.busy(); ++poll) sleep(kBusyPollInterval);

  found.stems = separate_stems_algorithmic(audio);
  if (found.stems && cacheable) {
    // Without a cache file the stems still play from memory; the next load separates again.
    StemCacheWrite written = write_stem_cache_within_limits(path, *found.stems, manager.cache_limits());
    found.cache_file = std::move(written.path);
    found.cache_skipped = std::move(written.skipped);
    found.removed = std::move(written.removed);
  }
  return found;
}

}  // namespace qv
