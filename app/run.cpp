// Process entry and the ending of the process (main thread; the signal thread of shutdown.h
// may end it too).
#include "app/run.h"

#include "audio/recording/wav_recorder.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/application.h"
#include "app/data_folder.h"
#include "app/instance_lock.h"
#include "app/run_options.h"
#include "app/shutdown.h"
#include "common/disk_full.h"
#include "common/own_files.h"
#include "platform/asio_event_loop.h"
#include "platform/gtk/desktop_shell.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/headless_window_host.h"

namespace qv {
namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;
// How long the end of the process waits for invocations still being answered, from the
// signal or the last window's close.
constexpr auto kAnswerWait = std::chrono::milliseconds(3000);
// After the last window closed, how long its page has to close its socket, and to have what it
// sent before then answered, while commands still run.
constexpr auto kPageLeaveWait = std::chrono::milliseconds(2000);
// After that wait, how long the event loop has to end before the signal thread ends the process.
constexpr auto kExitGrace = std::chrono::milliseconds(1500);
// How long the answers already queued have to reach their pages at the end.
constexpr auto kBridgeDrain = std::chrono::milliseconds(1000);

// Pages, caches, devices and a library: a program that serves many connections needs more
// than the usual soft limit of 1024 open files, and may always raise it to the hard limit.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

[[noreturn]] void stop_process(const std::string& message, int code) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

struct ConfigJob {
  std::optional<AppConfig> config;
  std::string failure;
};

// Body of the configuration thread.
void* context_creation_closure(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->config = build_app_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

AppConfig build_config_on_large_stack() {
  ConfigJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigStackBytes);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, context_creation_closure, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) stop_process("unable to create thread with 8MiB stack", 101);
  pthread_join(thread, nullptr);
  if (!job.config) stop_process("[Quorvane] building the application configuration failed: " + job.failure, 101);
  return std::move(*job.config);
}

}  // namespace

void run(int argc, char** argv) {
  // Before any thread exists, so that only the signal thread ever takes these signals.
  block_termination_signals();
  raise_open_file_limit();
  // Everything the program makes is its user's alone, created 0700 and 0600: the data folder and
  // all in it (the library's own journal files, caches, recordings), and the files it saves
  // elsewhere (an exported playlist).
  ::umask(077);
  const Environment env = process_environment();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Before the window system is asked for a display: the usage needs none, and a mistyped
  // option is refused with it rather than met by a missing display.
  if (wants_help(arguments)) {
    std::fputs(usage_text().c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (Status known = check_run_options(arguments, env); !known) {
    stop_process("quorvane: " + known.error() + "\n" + usage_text(), 2);
  }
  const bool headless = wants_headless(arguments);

  std::unique_ptr<EventLoop> loop;
  std::unique_ptr<WindowHost> windows;
  std::shared_ptr<DialogService> dialogs;  // headless: the scripted service Application makes
  if (headless) {
    loop = std::make_unique<AsioEventLoop>();
    windows = std::make_unique<HeadlessWindowHost>();
  } else {
    Result<DesktopShell> shell = open_desktop_shell(argc, argv);
    if (!shell) stop_process("error while running Quorvane: " + shell.error() + " (start with --headless)", 101);
    loop = std::move(shell->loop);
    windows = std::move(shell->windows);
    std::optional<std::filesystem::path> dialog_log;
    if (std::optional<std::string> log = env("QUORVANE_DIALOG_LOG"); log && !log->empty()) dialog_log = *log;
    dialogs = std::make_shared<GtkDialogService>(*loop, std::move(dialog_log));
    arguments.assign(argv + 1, argv + argc);  // without the window system's own options
  }

  Result<RunOptions> options = parse_run_options(arguments, env);
  if (!options) stop_process("quorvane: " + options.error() + "\n" + usage_text(), 2);

  // Two programs on one folder would share the library and overwrite each other's checkpoint,
  // and a folder someone else can write would let them choose what this one reads.
  std::vector<std::string> refused_folders;
  const std::filesystem::path data_folder = choose_data_folder(env, &refused_folders);
  for (const std::string& line : refused_folders) std::fprintf(stderr, "[Quorvane] %s\n", line.c_str());
  // Nothing is made below a folder that someone else could change.
  if (Status above = check_folders_above(data_folder); !above) stop_process("quorvane: " + above.error(), 1);
  if (Status made = create_data_folder(data_folder); !made) {
    const std::string why = disk_full_message(made.error()) ? std::string(kDiskFullText) + " (" + made.error() + ")" : made.error();
    stop_process("quorvane: the data folder " + data_folder.string() + " cannot be made: " + why, 1);
  }
  if (Status own = check_data_folder(data_folder); !own) stop_process("quorvane: " + own.error(), 1);
  Result<InstanceLock> lock = lock_data_folder(data_folder);
  if (!lock) {
    stop_process("quorvane: the data folder " + data_folder.string() + " cannot be locked for this program alone (" +
                     lock.error() + "): Quorvane does not start where another copy might already be running",
                 1);
  }
  if (*lock == InstanceLock::HeldByAnother) {
    stop_process("quorvane: another Quorvane is already running with the data folder " + data_folder.string(), 1);
  }
  // Earlier versions kept the bridge's token here for the next run; each run now makes its own,
  // kept nowhere, so one that leaks dies with its run. unlink removes a link, not what it names.
  (void)::unlink((data_folder / "bridge.token").c_str());

  const AppConfig config = build_config_on_large_stack();

  Result<std::unique_ptr<Application>> built =
      Application::build(config, options->port, env, std::move(loop), std::move(windows), std::move(dialogs));
  if (!built) stop_process("error while running Quorvane: " + built.error(), 101);
  Application& app = **built;

  auto finish = [&app] {
    // Answers already queued still go out; the components are not stopped (no exit step).
    app.bridge().stop(kBridgeDrain);
    // A signal or the last window's close is a stop the user asked for, not a crash: after the
    // bridge has stopped, no periodic save of a page can mark the session unclean again.
    const bool whole = app.record_clean_exit();
    // A mix recording still running keeps what was played: its file gets its final header.
    WavRecorder::finish_all_at_exit();
    return whole;
  };
  app.windows().on_last_window_closed([&app] { app.end_after_pages_left(kPageLeaveWait, kAnswerWait); });
  const bool watching = watch_termination_signals(
      ShutdownSteps{[&app] { app.begin_shutdown(); }, [&app] { return app.bridge().pending_invocations() == 0; },
                    [&app] { app.event_loop().quit(0); }, finish},
      kAnswerWait, kExitGrace);
  if (!watching) stop_process("error while running Quorvane: unable to start the signal thread", 101);
  if (headless) {
    std::printf("%s\n", app.bridge().page_url().c_str());
    std::fflush(stdout);
  }

  const int code = app.run_event_loop();
  exit_process_once(code, finish);
}

}  // namespace qv
