// Small real audio files for import tests: a WAV written directly, and other formats encoded
// from it by the ffmpeg tool, with tags given as -metadata options.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace qv::test {

// `seconds` of a stereo sine (440 Hz at 0.4 of full scale unless told) as 16-bit PCM.
inline void write_tone_wav(const std::filesystem::path& path, double seconds = 2.0, uint32_t rate = 44100,
                           double hz = 440.0, double amplitude = 0.4) {
  const auto frames = static_cast<uint32_t>(seconds * rate);
  const uint32_t data_bytes = frames * 4;
  std::vector<uint8_t> out;
  out.reserve(44 + data_bytes);
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  u32(36 + data_bytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(data_bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(s * 32767.0));
    u16(v);
    u16(v);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Encodes a short tone into `path` (format chosen by `format`, e.g. "mp3", "flac", "ogg",
// "ipod" for M4A, "wav") with the given ffmpeg options (tags as -metadata key=value).
inline bool encode_tone(const std::filesystem::path& path, const std::string& format, const std::string& options = "") {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=440:duration=2 " +
                              options + " -f " + format + " " + shell_quoted(path) + " </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace qv::test
