// The waveform cache file (.qvwf): per 1/441 s of audio the peak and RMS bytes of three bands,
// plus a 1200-bin overview of the whole track. Built and written on the analysing or loading
// thread, read on the blocking pool; no state is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/shared_data.h"
#include "common/result.h"

namespace qv {

inline constexpr size_t kWaveformHeaderBytes = 64;
// Far above any track's cache (an hour at 48 kHz is about 9.5 MB); a larger file is refused.
inline constexpr uint64_t kWaveformCacheMaxBytes = 256ull * 1024 * 1024;
inline constexpr size_t kWaveformBinBytes = 6;
inline constexpr uint32_t kWaveformOverviewBins = 1200;

// Little-endian layout: "QVWF", version 1, sample rate, detail bin count D, total frames,
// loudness, peak level, 1200, 28 zero bytes; then D detail bins and 1200 overview bins of six
// bytes each (low, mid, high peak; low, mid, high RMS). 7264 + 6 × D bytes in all.
std::vector<uint8_t> build_waveform_bytes(const DecodedAudio& audio, float loudness_lufs);

// Builds the file and writes it to `path` through a temporary file that replaces it whole,
// creating missing folders. The error is the system's message for the step that failed.
Status build_waveform_cache(const std::filesystem::path& path, const DecodedAudio& audio, float loudness_lufs);

// The file's bytes unchanged, when it is at least 64 bytes long and starts with "QVWF";
// "Invalid QVWF waveform cache file" otherwise; the system's message when it cannot be read.
// Only a regular file of at most kWaveformCacheMaxBytes is read (bounded_file_read.h).
Result<std::string> read_waveform_cache(const std::filesystem::path& path);

// Frames per detail bin: round(sample_rate / 441), at least 1 (100 at 44.1 kHz, 109 at 48 kHz).
uint32_t waveform_bin_frames(uint32_t sample_rate);

// The byte of a level: round(255 × min(1, (max(v, 0) / 1.05)^0.68)); 1.0 gives 247.
uint8_t waveform_level_byte(float level);

}  // namespace qv
