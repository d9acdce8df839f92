// Set-up (event loop thread) and the start-up thread's body.
#include "app/startup.h"

#include <thread>

#include "app/app_config.h"
#include "app/data_folder.h"
#include "common/thread_name.h"

namespace qv {

void setup_app(const AppHandle& app, const Environment& env) {
  std::filesystem::path data_folder = choose_data_folder(env);

  // Stored only: the first progress event comes from the start-up thread's first step.
  auto state = std::make_shared<AppState>(starting_init_progress());
  app.manage(std::move(state));

  // No main window (the configuration may lack it): set-up goes on without a title.
  if (app.windows().has_window(kMainWindowLabel)) {
    (void)app.windows().set_title(kMainWindowLabel, kMainWindowTitle);  // an error here is ignored
  }

  std::thread thread;
  if (start_named_thread(thread, "quorvane-startup-init",
                         [app, data_folder = std::move(data_folder)] { startup_init_thread(app, data_folder); })) {
    thread.detach();
  }
}

void startup_init_thread(AppHandle app, std::filesystem::path data_folder) {
  // The start-up steps go here, in order, each reporting its progress record before its work:
  // stems manager, cache folders, library database, starter pack or track count, library ready,
  // audio engine, sampler pads, controllers, telemetry emitter, ready. Each fills its slot in
  // app.state() as its component comes into being.
  (void)app;
  (void)data_folder;
}

}  // namespace qv
