// A private PulseAudio server with null sinks for one test or benchmark, and a recorder of a
// sink's monitor through parec. Used from the test's main thread only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "wait_for.h"

extern char** environ;

namespace qv::test {

// True when a command of this name is on PATH.
inline bool command_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a shell command; answers its standard output.
inline std::string shell_output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

class PulseServer {
 public:
  // Tests skip only without the server itself; pactl and parec come in the same install.
  static bool available() { return command_on_path("pulseaudio"); }

  // Starts the daemon with its first null sink (s16le, 48000 Hz, 2 channels).
  PulseServer(const std::string& sink_name, const std::string& description) {
    runtime_ = dir_.path() / "pulse";
    const std::string env = this->env();
    const std::string command = env + " pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n" +
                                " --load=module-native-protocol-unix --load=\"module-null-sink sink_name=" + sink_name +
                                " rate=48000 channels=2 sink_properties=device.description=" + description + "\"" +
                                " --log-target=file:" + (dir_.path() / "pulse.log").string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream pid_file(runtime_ / "pid");
    pid_file >> pid_;
    started_ = pid_ > 0 && wait_for([&] { return pactl("info").find("Server Name") != std::string::npos; },
                                    std::chrono::seconds(30));
  }

  ~PulseServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for([&] { return gone(); }, std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      wait_for([&] { return gone(); }, std::chrono::seconds(5));
    }
  }

  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool started() const { return started_; }
  // The daemon's process id (0 when it did not start), for tests that stop and continue it.
  int pid() const { return pid_; }
  // The server address for libpulse ("unix:…/native").
  std::string address() const { return "unix:" + (runtime_ / "native").string(); }
  std::string env() const {
    return "XDG_RUNTIME_DIR=" + dir_.path().string() + " PULSE_RUNTIME_PATH=" + runtime_.string() +
           " HOME=" + dir_.path().string() + " PULSE_SERVER=" + address();
  }

  std::string pactl(const std::string& args) const { return shell_output(env() + " pactl " + args + " 2>&1"); }

  // Loads another null sink; answers its module index, or -1.
  int load_null_sink(const std::string& sink_name, const std::string& description, const std::string& format,
                     int channels = 2, int rate = 48000) const {
    const std::string out = pactl("load-module module-null-sink sink_name=" + sink_name + " format=" + format +
                                  " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                                  " sink_properties=device.description=" + description);
    try {
      return std::stoi(out);
    } catch (...) {
      return -1;
    }
  }

  // The module index of the null sink named `sink_name`, or -1.
  int module_of_sink(const std::string& sink_name) const {
    const std::string out = pactl("list short modules");
    size_t line_start = 0;
    while (line_start < out.size()) {
      const size_t end = out.find('\n', line_start);
      const std::string line = out.substr(line_start, end - line_start);
      if (line.find("sink_name=" + sink_name + " ") != std::string::npos ||
          line.find("sink_name=" + sink_name + "\t") != std::string::npos) {
        return std::atoi(line.c_str());
      }
      if (end == std::string::npos) break;
      line_start = end + 1;
    }
    return -1;
  }

  void unload_module(int index) const { pactl("unload-module " + std::to_string(index)); }

  bool has_sink(const std::string& sink_name) const {
    return pactl("list short sinks").find("\t" + sink_name + "\t") != std::string::npos;
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  bool gone() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    if (!stat) return true;
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    return state == "Z" || state == "X";
  }

  TempDir dir_;
  std::filesystem::path runtime_;
  pid_t pid_ = -1;
  bool started_ = false;
};

// Records a sink's monitor (s16le, 48000 Hz, 2 channels) with parec into a file.
class MonitorRecorder {
 public:
  MonitorRecorder(const PulseServer& server, const std::string& sink_name) {
    path_ = server.dir() / ("record-" + sink_name + ".raw");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    env_strings.push_back("PULSE_SERVER=" + server.address());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {"parec",           "--device=" + sink_name + ".monitor",
                                     "--format=s16le",  "--rate=48000",
                                     "--channels=2",    "--latency-msec=20",
                                     "--raw"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~MonitorRecorder() { stop(); }

  // True once parec delivers data: what plays from now on is recorded.
  bool wait_until_recording() const {
    return pid_ > 0 && wait_for(
                           [&] {
                             std::error_code ec;
                             return std::filesystem::file_size(path_, ec) > 4800 && !ec;
                           },
                           std::chrono::seconds(30));
  }

  // Stops parec and answers the recorded interleaved samples.
  std::vector<int16_t> stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return recorded();
  }

  // Waits until what was recorded holds a sound above `level` followed by `quiet` frames below
  // it: a sink may hold a second or more of audio before its monitor sees it, so a take is ended
  // on what arrived rather than after a guessed delay.
  bool wait_until_sound_has_ended(int16_t level, size_t quiet_frames, std::chrono::milliseconds limit) const {
    return wait_for(
        [&] {
          const std::vector<int16_t> samples = recorded();
          size_t last_loud = samples.size();
          for (size_t i = samples.size(); i-- > 0;) {
            if (samples[i] > level || samples[i] < -level) {
              last_loud = i;
              break;
            }
          }
          return last_loud < samples.size() && samples.size() - last_loud > quiet_frames * 2;
        },
        limit);
  }

  // Waits until what was recorded runs on for `frames` frames past its first sample above
  // `level`: as much of a sound as the monitor has heard, however slowly a starved server
  // delivers it.
  bool wait_until_sound_lasts(int16_t level, size_t frames, std::chrono::milliseconds limit) const {
    return wait_for(
        [&] {
          const std::vector<int16_t> samples = recorded();
          const auto first = std::find_if(samples.begin(), samples.end(), [&](int16_t s) { return s > level || s < -level; });
          return static_cast<size_t>(samples.end() - first) >= frames * 2;
        },
        limit);
  }

 private:
  std::vector<int16_t> recorded() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    return samples;
  }

  std::filesystem::path path_;
  pid_t pid_ = -1;
};

}  // namespace qv::test
