// The quorvane executable (or any program) as a child of a test: started with fork/exec,
// its output in files, an optional descriptor limit, ended by its own id. Test thread only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace qv::test {

struct Child {
  pid_t pid = -1;
  // Raw wait status once it ended, from reap().
  std::optional<int> status;

  bool reap(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status && pid > 0) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        status = raw;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status.has_value();
  }
  void end() {
    if (pid <= 0 || status) return;
    ::kill(pid, SIGKILL);
    reap(std::chrono::seconds(5));
  }
  ~Child() { end(); }
};

struct ChildOptions {
  std::vector<std::string> env;  // NAME=value added to the test's environment
  std::filesystem::path stdout_path;
  std::filesystem::path stderr_path;
  rlim_t max_open_files = 0;  // 0: the test's own limit
  int keep_fd = -1;            // a descriptor the child keeps (Xvfb's -displayfd)
  rlim_t max_open_files_hard = 0;  // 0: the same as max_open_files
  uid_t run_as = 0;  // another user (uid and gid) to run as, when the test runs as root; 0: the test's own
};

inline void spawn(Child& child, const std::vector<std::string>& argv, const ChildOptions& options) {
  child.pid = ::fork();
  if (child.pid != 0) return;
  // The child ends with the test even when the test process dies first.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (const std::string& assignment : options.env) ::putenv(const_cast<char*>(assignment.c_str()));
  auto redirect = [](const std::filesystem::path& path, int target) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, target);
  };
  redirect(options.stdout_path, 1);
  redirect(options.stderr_path, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != options.keep_fd) ::close(fd);
  }
  if (options.max_open_files != 0) {
    const rlim_t hard = options.max_open_files_hard != 0 ? options.max_open_files_hard : options.max_open_files;
    const rlimit limit{options.max_open_files, hard};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.run_as != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as) != 0 || ::setuid(options.run_as) != 0)) {
    ::_exit(126);
  }
  // The test blocks no signals, but a test runner might: the program gets a clean mask.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"); 0 when it cannot be read.
inline long proc_status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// User plus system CPU time the process has used, in clock ticks.
inline long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}

}  // namespace qv::test
