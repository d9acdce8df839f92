// The 44-byte header of a canonical RIFF/WAVE file of integer PCM, shared by the mix recording
// (24-bit) and the starter pack's tracks (16-bit). Any thread; no state.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"

namespace qv {

inline constexpr size_t kWavHeaderBytes = 44;

// `data_bytes` is the size of the sample data that follows; the RIFF sizes are 32 bits, so the
// caller keeps it below 4 GiB.
inline std::array<uint8_t, kWavHeaderBytes> pcm_wav_header(uint32_t sample_rate, uint16_t channels,
                                                           uint16_t bits_per_sample, uint64_t data_bytes) {
  const auto block_align = static_cast<uint16_t>(channels * (bits_per_sample / 8));
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  store_le<uint32_t>(h.data() + 4, static_cast<uint32_t>(36 + data_bytes));
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  store_le<uint32_t>(h.data() + 16, 16);
  store_le<uint16_t>(h.data() + 20, 1);  // integer PCM
  store_le<uint16_t>(h.data() + 22, channels);
  store_le<uint32_t>(h.data() + 24, sample_rate);
  store_le<uint32_t>(h.data() + 28, sample_rate * block_align);
  store_le<uint16_t>(h.data() + 32, block_align);
  store_le<uint16_t>(h.data() + 34, bits_per_sample);
  std::memcpy(h.data() + 36, "data", 4);
  store_le<uint32_t>(h.data() + 40, static_cast<uint32_t>(data_bytes));
  return h;
}

}  // namespace qv
