// One pass over the audio splits the mono signal into three bands with two one-pole low-passes
// (4 kHz and 250 Hz) running across bins; each bin stores the bands' peaks and RMS as bytes on
// a curve that lifts quiet levels. The overview is the per-byte maximum over detail bins.
#include "analysis/waveform_pyramid.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/float_util.h"
#include "common/little_endian.h"

namespace qv {
namespace {

constexpr char kMagic[4] = {'Q', 'V', 'W', 'F'};
constexpr uint32_t kVersion = 1;
constexpr double kDetailBinsPerSecond = 441.0;
constexpr float kHighSplitNumerator = -25132.742f;  // -2π × 4000 Hz
constexpr float kLowSplitNumerator = -1570.7964f;   // -2π × 250 Hz
constexpr float kFullByteLevel = 1.05f;
constexpr float kLevelCurve = 0.68f;

// A NaN compares false and leaves the peak as it was.
float peak_of(float peak, float value) {
  const float magnitude = std::fabs(value);
  return magnitude > peak ? magnitude : peak;
}

}  // namespace

uint32_t waveform_bin_frames(uint32_t sample_rate) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(sample_rate / kDetailBinsPerSecond)));
}

uint8_t waveform_level_byte(float level) {
  const float curved = std::pow(max_nan(level, 0.0f) / kFullByteLevel, kLevelCurve);
  return static_cast<uint8_t>(std::lround(255.0f * std::min(1.0f, curved)));
}

std::vector<uint8_t> build_waveform_bytes(const DecodedAudio& audio, float loudness_lufs) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  const uint64_t bin_frames = waveform_bin_frames(audio.sample_rate);
  const uint64_t detail_bins = (frames + bin_frames - 1) / bin_frames;

  std::vector<uint8_t> out(kWaveformHeaderBytes + kWaveformBinBytes * (detail_bins + kWaveformOverviewBins), 0);
  uint8_t* detail = out.data() + kWaveformHeaderBytes;

  const float rate = static_cast<float>(audio.sample_rate);
  const float a = std::exp(kHighSplitNumerator / rate);
  const float b = std::exp(kLowSplitNumerator / rate);
  const float one_minus_a = 1.0f - a;
  const float one_minus_b = 1.0f - b;
  float lp4k = 0.0f;
  float lp250 = 0.0f;
  float peak_level = 0.0f;

  const float* left = audio.left.data();
  const float* right = audio.right.data();
  for (uint64_t bin = 0; bin < detail_bins; ++bin) {
    const uint64_t begin = bin * bin_frames;
    const uint64_t end = std::min(begin + bin_frames, frames);
    // Plain scalars (not arrays) keep the per-bin state in registers.
    float peak_low = 0.0f, peak_mid = 0.0f, peak_high = 0.0f;
    float squares_low = 0.0f, squares_mid = 0.0f, squares_high = 0.0f;
    for (uint64_t i = begin; i < end; ++i) {
      const float x = (left[i] + right[i]) * 0.5f;
      lp4k = x * one_minus_a + lp4k * a;
      lp250 = x * one_minus_b + lp250 * b;
      const float low = lp250;
      const float mid = lp4k - lp250;
      const float high = x - lp4k;
      peak_low = peak_of(peak_low, low);
      peak_mid = peak_of(peak_mid, mid);
      peak_high = peak_of(peak_high, high);
      squares_low += low * low;
      squares_mid += mid * mid;
      squares_high += high * high;
      peak_level = peak_of(peak_level, x);
    }
    const float count = static_cast<float>(end - begin);
    uint8_t* entry = detail + bin * kWaveformBinBytes;
    entry[0] = waveform_level_byte(peak_low);
    entry[1] = waveform_level_byte(peak_mid);
    entry[2] = waveform_level_byte(peak_high);
    entry[3] = waveform_level_byte(std::sqrt(squares_low / count));
    entry[4] = waveform_level_byte(std::sqrt(squares_mid / count));
    entry[5] = waveform_level_byte(std::sqrt(squares_high / count));
  }

  // Overview bin i covers detail bins floor(i·D/1200) up to at least one bin further, so every
  // overview bin shows something even when the track has fewer than 1200 detail bins.
  uint8_t* overview = detail + detail_bins * kWaveformBinBytes;
  for (uint64_t i = 0; i < kWaveformOverviewBins; ++i) {
    const uint64_t s = i * detail_bins / kWaveformOverviewBins;
    const uint64_t e = std::min(std::max(s + 1, (i + 1) * detail_bins / kWaveformOverviewBins), detail_bins);
    uint8_t* entry = overview + i * kWaveformBinBytes;
    for (uint64_t j = s; j < e; ++j) {
      const uint8_t* from = detail + j * kWaveformBinBytes;
      for (size_t k = 0; k < kWaveformBinBytes; ++k) entry[k] = std::max(entry[k], from[k]);
    }
  }

  uint8_t* h = out.data();
  std::memcpy(h, kMagic, sizeof kMagic);
  store_le<uint32_t>(h + 4, kVersion);
  store_le<uint32_t>(h + 8, audio.sample_rate);
  store_le<uint32_t>(h + 12, static_cast<uint32_t>(std::min<uint64_t>(detail_bins, UINT32_MAX)));
  store_le<uint64_t>(h + 16, frames);
  store_le<float>(h + 24, loudness_lufs);
  store_le<float>(h + 28, peak_level);
  store_le<uint32_t>(h + 32, kWaveformOverviewBins);
  return out;
}

Status build_waveform_cache(const std::filesystem::path& path, const DecodedAudio& audio, float loudness_lufs) {
  const std::vector<uint8_t> bytes = build_waveform_bytes(audio, loudness_lufs);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
  }
  // Written beside its final name and renamed: a reader never sees half a file, and a failed
  // write leaves the previous file in place.
  return write_file_atomic(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
}

Result<std::string> read_waveform_cache(const std::filesystem::path& path) {
  Result<BoundedFile> file = BoundedFile::open(path, kWaveformCacheMaxBytes);
  if (!file) return std::move(file).take_error();
  // The header is checked before the rest is read, so a large file of some other kind is
  // refused without being loaded.
  std::string bytes;
  Result<size_t> head = file->read_some(bytes, kWaveformHeaderBytes);
  if (!head) return std::move(head).take_error();
  if (bytes.size() < kWaveformHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return make_error("Invalid QVWF waveform cache file");
  }
  if (Status rest = file->read_rest(bytes); !rest) return std::move(rest).take_error();
  return bytes;
}

}  // namespace qv
