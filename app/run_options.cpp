// Option parsing for the executable.
#include "app/run_options.h"

#include <charconv>

namespace qv {
namespace {

// Accepts only a whole string of decimal digits from 0 to 65535; `origin` does no more than name
// the source in the error.
Result<uint16_t> read_port(std::string_view text, std::string_view origin) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" gives 80 with `end` short
  // of the text's end. "70000" fits an unsigned and is caught by the range test; a number too big
  // for an unsigned is caught by `ec`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return make_error("invalid port in " + std::string(origin) + ": " + std::string(text));
  }
  return static_cast<uint16_t>(value);
}

// GTK's own options, each followed by a value (in the next argument or after "="), except
// --g-fatal-warnings; the window system takes them out of the arguments when it starts.
bool window_system_option(std::string_view a, bool& takes_value) {
  for (std::string_view name : {"--display", "--class", "--name", "--gtk-module", "--gdk-debug", "--gdk-no-debug",
                                "--gtk-debug", "--gtk-no-debug"}) {
    if (a == name) {
      takes_value = true;
      return true;
    }
    // The "=" has to follow the name directly: "--display=:1" matches, "--displays" does not.
    if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=') {
      takes_value = false;
      return true;
    }
  }
  takes_value = false;
  return a == "--g-fatal-warnings";
}

}  // namespace

Status check_run_options(const std::vector<std::string>& arguments, const Environment& env) {
  std::vector<std::string> ours;
  // In headless mode the window system's options are not filtered out, so parse_run_options
  // refuses them as unknown.
  const bool desktop = !wants_headless(arguments);
  for (size_t i = 0; i < arguments.size(); ++i) {
    bool takes_value = false;
    if (desktop && window_system_option(arguments[i], takes_value)) {
      // Steps over the value, so "--name x --port 80" leaves "--port 80". If the option comes
      // last, the index passes the end and the loop stops.
      if (takes_value) ++i;
      continue;
    }
    ours.push_back(arguments[i]);
  }
  Result<RunOptions> options = parse_run_options(ours, env);
  if (!options) return std::move(options).take_error();
  return {};
}

// Matches at any position, even where another option expects its value: "--port --help" asks for
// the usage.
bool wants_help(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

std::string usage_text() {
  return "usage: quorvane [--headless] [--port N]\n"
         "  --headless  run without windows and print the page's address\n"
         "  --port N    fix the port of the page's address (by default the system picks one at every\n"
         "              start; the page's host name is made anew at every start either way)\n"
         "  --help      print this text\n"
         "environment:\n"
         "  QUORVANE_PORT            the port, when --port is not given\n"
         "  LOCALAPPDATA             the data folder is LOCALAPPDATA/Quorvane (default ~/.local/share/quorvane)\n"
         "  QUORVANE_MODEL_BASE_URL  where stem models are downloaded from\n"
         "  PULSE_SERVER             the sound server\n";
}

bool wants_headless(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--headless") return true;
  }
  return false;
}

Result<RunOptions> parse_run_options(const std::vector<std::string>& arguments, const Environment& env) {
  RunOptions options;
  bool port_given = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--headless") {
      options.headless = true;
    } else if (a == "--port" || a.starts_with("--port=")) {
      std::string value;
      if (a == "--port") {
        if (i + 1 >= arguments.size()) return make_error("--port needs a port number");
        // The next argument is taken whatever it looks like, so "--port --headless" fails as an
        // invalid port. When --port is repeated, the last one wins.
        value = arguments[++i];
      } else {
        // 7 is the length of "--port="; with nothing after it the value is empty, which read_port
        // refuses.
        value = a.substr(7);
      }
      Result<uint16_t> port = read_port(value, "--port");
      if (!port) return std::move(port).take_error();
      options.port = *port;
      port_given = true;
    } else {
      return make_error("unknown option " + a);
    }
  }
  // Tests the flag rather than the port, so an explicit "--port 0" still overrides QUORVANE_PORT.
  // The variable is not even read then, and a malformed one does no harm.
  if (!port_given) {
    if (std::optional<std::string> value = env("QUORVANE_PORT"); value && !value->empty()) {
      Result<uint16_t> port = read_port(*value, "QUORVANE_PORT");
      if (!port) return std::move(port).take_error();
      options.port = *port;
    }
  }
  return options;
}

}  // namespace qv
