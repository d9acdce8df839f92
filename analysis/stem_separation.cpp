// The separator's per-frame arithmetic, in the fixed order that makes its output reproducible,
// and the cache-or-separate wrapper.
#include "analysis/stem_separation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <thread>

#include "analysis/stem_cache.h"
#include "analysis/stems_manager.h"
#include "common/huge_pages.h"

namespace qv {
namespace {

// One-pole low-pass / envelope follower: y = (1 - c) x + c y_prev.
struct OnePole {
  float c = 0.0f;
  float one_minus_c = 0.0f;
  // The previous output, carried between calls and starting at silence. Each signal therefore
  // needs its own instance, stepped exactly once per frame and in frame order.
  float y = 0.0f;
  explicit OnePole(float coefficient) : c(coefficient), one_minus_c(1.0f - coefficient) {}
  float step(float x) {
    y = one_minus_c * x + c * y;
    return y;
  }
};

// Frames between two yields of the processor, so a long separation shares its core.
constexpr uint64_t kYieldFrames = uint64_t{1} << 18;

// Together with the interval below this caps the requested waiting at 8 * 50 = 400 ms.
constexpr int kBusyPolls = 8;
constexpr std::chrono::milliseconds kBusyPollInterval{50};

// The key becomes a file name inside the stems directory, so a slash, which would point into
// another directory, and a NUL, which would end the name early in system calls, are refused.
bool plain_file_name(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

}  // namespace

Ref<StemSet> separate_stems_algorithmic(const DecodedAudio& audio) {
  // The shortest of the three lengths bounds the loop, so a frame count larger than either
  // channel's buffer cannot cause a read past its end.
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  Ref<StemSet> set;
  // All the stem buffers are allocated here, before any filtering; running out of memory gives a
  // null result that callers must check.
  try {
    set = make_ref<StemSet>();
    for (StemChannelPair& stem : set->stems) {
      resize_on_huge_pages(stem.left, frames);
      resize_on_huge_pages(stem.right, frames);
      stem.frames = frames;
      stem.sample_rate = audio.sample_rate;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  set->frames = frames;
  set->sample_rate = audio.sample_rate;
  set->model_flag = false;

  const float sr = static_cast<float>(audio.sample_rate);
  // A cutoff of f Hz gives the coefficient exp(-2 * pi * f / sr): 879.646 is 2 * pi * 140, and the
  // next two pairs sit at 280 and 4200 Hz.
  OnePole low_l(std::exp(-879.646f / sr)), low_r(std::exp(-879.646f / sr));
  OnePole bass_l(std::exp(-1759.292f / sr)), bass_r(std::exp(-1759.292f / sr));
  OnePole high_l(std::exp(-26389.379f / sr)), high_r(std::exp(-26389.379f / sr));
  // The envelopes use time constants in seconds instead, 140 ms and 15 ms, so the fast one leads
  // at an attack.
  OnePole slow(std::exp(-1.0f / (0.14f * sr)));
  OnePole fast(std::exp(-1.0f / (0.015f * sr)));

  const float* in_l = audio.left.data();
  const float* in_r = audio.right.data();
  StemChannelPair& vocal = set->stems[static_cast<size_t>(StemIndex::Vocal)];
  StemChannelPair& instrumental = set->stems[static_cast<size_t>(StemIndex::Instrumental)];
  StemChannelPair& bass = set->stems[static_cast<size_t>(StemIndex::Bass)];
  StemChannelPair& kick = set->stems[static_cast<size_t>(StemIndex::Kick)];
  StemChannelPair& hihat = set->stems[static_cast<size_t>(StemIndex::HiHat)];

  for (uint64_t n = 0; n < frames; ++n) {
    if (n != 0 && n % kYieldFrames == 0) std::this_thread::yield();
    const float l = in_l[n];
    const float r = in_r[n];

    const float low_left = low_l.step(l);
    const float low_right = low_r.step(r);
    const float lo280_left = bass_l.step(l);
    const float lo280_right = bass_r.step(r);
    const float lo4k_left = high_l.step(l);
    const float lo4k_right = high_r.step(r);

    // Subtracting the two low-passes leaves the band between them. The low part goes to bass and
    // kick and the remainder to hihat, so the five stems add up to the input again, apart from
    // rounding.
    const float band_left = lo4k_left - lo280_left;
    const float band_right = lo4k_right - lo280_right;
    const float mid = (band_left + band_right) * 0.5f;
    const float side = (band_left - band_right) * 0.5f;

    // Near 1 for centred sound and lower as the sides differ. With left 1 and right 0, mid and
    // side are both 0.5, the ratio is 0.5 / 1.05 = 0.476 and v is 0.238. The small constant keeps
    // silence from dividing zero by zero.
    const float ratio = std::fabs(mid) / ((std::fabs(side) * 1.1f + std::fabs(mid)) + 0.00001f);
    const float vocal_gain = std::min(std::max(0.15f, ratio), 1.0f);
    const float v = vocal_gain * mid;
    vocal.left[n] = v;
    vocal.right[n] = v;
    const float rest = mid - v;
    // Adding v back restores each side of the band: in that example left is 0.5 + 0.262 = 0.762,
    // and right is 0.262 - 0.5 = -0.238.
    instrumental.left[n] = side + rest;
    instrumental.right[n] = rest - side;

    const float e = std::fabs(low_left + low_right) * 0.5f;
    const float slow_env = slow.step(e);
    const float fast_env = fast.step(e);
    // A steady level, where both envelopes agree, still passes about 0.15. At an attack with fast
    // 0.4 and slow 0.1 the gain is 0.315 / 0.4 = 0.79; once fast drops below 0.85 of slow it is
    // clamped to 0.
    const float kick_gain =
        std::min(std::max(0.0f, (fast_env - 0.85f * slow_env) / (fast_env + 0.00001f)), 1.0f);
    const float kick_left = low_left * kick_gain;
    const float kick_right = low_right * kick_gain;
    kick.left[n] = kick_left;
    kick.right[n] = kick_right;
    bass.left[n] = lo280_left - kick_left;
    bass.right[n] = lo280_right - kick_right;

    hihat.left[n] = l - lo4k_left;
    hihat.right[n] = r - lo4k_right;
  }
  return set;
}

void sleep_for_real(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Ref<StemSet> get_or_create_stems(const DecodedAudio& audio, std::string_view cache_key, StemsManager& manager,
                                 const StemSleeper& sleep) {
  // An unusable key only turns caching off: the stems are still separated, but neither read from
  // nor written to disk.
  const bool cacheable = plain_file_name(cache_key);
  std::filesystem::path path;
  if (cacheable) {
    path = manager.stems_dir() / (std::string(cache_key) + ".qvstem");
    // Any failed read counts as a miss and falls through to a fresh separation.
    if (Result<Ref<StemSet>> cached = read_stem_cache(path)) return std::move(cached).value();
  }

  // Give an overloaded engine a moment, but never hold a deck's stems back for long.
  for (int poll = 0; poll < kBusyPolls && manager.busy(); ++poll) sleep(kBusyPollInterval);

  Ref<StemSet> stems = separate_stems_algorithmic(audio);
  if (stems && cacheable) (void)write_stem_cache(path, *stems);  // the stems still play from memory
  return stems;
}

}  // namespace qv
