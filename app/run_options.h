// Command-line options of the quorvane executable. Main thread, before anything starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/environment.h"

namespace qv {

struct RunOptions {
  bool headless = false;
  // 0: the system picks one at every start, so no run's page shares an origin with an earlier
  // run's (whatever another local user left on that origin while the program was stopped).
  uint16_t port = 0;
};

// --headless, --port N (or --port=N); QUORVANE_PORT sets the port when --port is not given.
// Port 0 is the default. Anything else is an error naming it.
Result<RunOptions> parse_run_options(const std::vector<std::string>& arguments, const Environment& env);

// The arguments as given, before the window system has taken its own: our options, and outside
// headless mode the window system's (--display, --class, --name, --gtk-module and their kin).
// Anything else is the error parse_run_options gives, so a mistyped option is refused before a
// display is asked for.
Status check_run_options(const std::vector<std::string>& arguments, const Environment& env);

// True when the arguments ask for headless mode (read before the window system takes its own).
bool wants_headless(const std::vector<std::string>& arguments);

// True when the arguments ask for the usage (--help or -h), which needs no display.
bool wants_help(const std::vector<std::string>& arguments);

// The usage: the options and the environment variables a user may set.
std::string usage_text();

}  // namespace qv
