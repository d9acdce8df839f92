// The benchmark program's scratch folder (made on first use, removed at exit) and the
// five-minute test track, encoded once to MP3 and FLAC by the ffmpeg tool.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "analysis/audio_decoder.h"
#include "music_synth.h"

namespace qv::bench {

using test::synth_drum_loop;
using test::write_wav16;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratch_folder() {
  static ScratchFolder folder;
  return folder.path();
}

inline bool run_ffmpeg(const std::string& args) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline constexpr double kTrackSeconds = 300.0;
inline constexpr double kTrackBpm = 124.0;

// Five minutes of stereo 44.1 kHz music-like audio, in memory and as MP3 and FLAC files.
struct BenchTrack {
  Ref<DecodedAudio> audio;
  std::filesystem::path mp3;
  std::filesystem::path flac;
  bool ok = false;
};

inline const BenchTrack& five_minute_track() {
  static const BenchTrack track = [] {
    BenchTrack t;
    t.audio = synth_drum_loop(kTrackBpm, kTrackSeconds, 44100, true);
    const auto wav = scratch_folder() / "track.wav";
    t.mp3 = scratch_folder() / "track.mp3";
    t.flac = scratch_folder() / "track.flac";
    t.ok = write_wav16(wav, *t.audio) && run_ffmpeg("-i " + quoted(wav) + " -c:a libmp3lame -b:a 320k " + quoted(t.mp3)) &&
           run_ffmpeg("-i " + quoted(wav) + " -c:a flac " + quoted(t.flac));
    return t;
  }();
  return track;
}

// CPU seconds this thread has used: other work on the machine does not inflate them.
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qv::bench
