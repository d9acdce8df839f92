// The desktop shell: GTK's main loop as the event loop and GTK windows with WebKit views as
// the window host. Opened on the main thread, which then runs the loop.
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/event_loop.h"
#include "platform/window_host.h"

namespace qv {

struct DesktopShell {
  std::unique_ptr<EventLoop> loop;
  std::unique_ptr<WindowHost> windows;
};

// Initialises GTK (taking its own options out of argc/argv); an error when there is no display.
Result<DesktopShell> open_desktop_shell(int& argc, char**& argv);

}  // namespace qv
