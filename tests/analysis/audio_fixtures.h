// Fixtures for the analysis tests: synthetic decoded audio, WAV files written byte by byte
// (so every sample format is exact), and files encoded by the ffmpeg command-line tool.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "audio/shared_data.h"
#include "common/ref_counted.h"

namespace qv::test {

// Audio whose frame i holds (left(i), right(i)).
inline Ref<DecodedAudio> make_audio(uint64_t frames, uint32_t sample_rate,
                                    const std::function<float(uint64_t)>& left,
                                    const std::function<float(uint64_t)>& right) {
  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->sample_rate = sample_rate;
  audio->frames = frames;
  audio->left.resize(frames);
  audio->right.resize(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    audio->left[i] = left(i);
    audio->right[i] = right(i);
  }
  return audio;
}

inline Ref<DecodedAudio> make_audio(uint64_t frames, uint32_t sample_rate, const std::function<float(uint64_t)>& both) {
  return make_audio(frames, sample_rate, both, both);
}

inline Ref<DecodedAudio> make_silence(uint64_t frames, uint32_t sample_rate) {
  return make_audio(frames, sample_rate, [](uint64_t) { return 0.0f; });
}

inline Ref<DecodedAudio> make_sine(uint64_t frames, uint32_t sample_rate, double hz, double amplitude) {
  return make_audio(frames, sample_rate, [=](uint64_t i) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sample_rate));
  });
}

// A RIFF/WAVE file with one "fmt " chunk (format tag 1 = integer PCM, 3 = float) and the given
// sample bytes, interleaved.
inline void write_wav(const std::filesystem::path& path, uint16_t format_tag, uint16_t bits, uint16_t channels,
                      uint32_t sample_rate, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  tag("RIFF");
  u32(static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(format_tag);
  u16(channels);
  u32(sample_rate);
  u32(sample_rate * block);
  u16(block);
  u16(bits);
  tag("data");
  u32(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
}

// Little-endian bytes of integer samples `bytes` wide.
inline std::vector<uint8_t> le_bytes(const std::vector<int64_t>& samples, int bytes) {
  std::vector<uint8_t> out;
  for (int64_t s : samples) {
    const auto u = static_cast<uint64_t>(s);
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return out;
}

// Runs the ffmpeg tool quietly; the arguments are a shell fragment (paths quoted by the caller).
inline bool run_ffmpeg(const std::string& args) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// What the ffmpeg tool's loudness meter (its ebur128 filter) reads as the file's integrated
// loudness, in LUFS; NaN when it reads nothing.
inline double ffmpeg_integrated_loudness(const std::filesystem::path& path) {
  const std::string command = "ffmpeg -hide_banner -nostats -nostdin -i " + quoted(path) + " -af ebur128 -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nan("");
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  // The summary at the end: "Integrated loudness:" then a line "    I:         -14.2 LUFS".
  const size_t summary = output.rfind("Integrated loudness:");
  if (summary == std::string::npos) return std::nan("");
  const size_t i = output.find("I:", summary);
  return i == std::string::npos ? std::nan("") : std::strtod(output.c_str() + i + 2, nullptr);
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline double rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace qv::test
