// Tests of the executable's options. Test thread only.
#include "app/run_options.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// An environment in which at most QUORVANE_PORT is set. The port is captured by value, so the
// returned lookup does not depend on this call's argument.
Environment port_env(std::optional<std::string> port) {
  return [port](std::string_view name) -> std::optional<std::string> {
    return name == "QUORVANE_PORT" ? port : std::nullopt;
  };
}

// With both given, 6000 from the option beats 5000 from the environment; with neither, the port is
// 0, which leaves the choice to the system.
TEST(RunOptions, PortComesFromTheOptionThenTheEnvironmentElseTheSystemPicksOne) {
  auto parsed = parse_run_options({}, port_env(std::nullopt));
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->headless);
  EXPECT_EQ(parsed->port, 0);
  EXPECT_EQ(parse_run_options({}, port_env("5000"))->port, 5000);
  EXPECT_EQ(parse_run_options({"--port", "6000"}, port_env("5000"))->port, 6000);
  EXPECT_EQ(parse_run_options({"--headless", "--port=0"}, port_env(std::nullopt))->port, 0);
  EXPECT_TRUE(parse_run_options({"--headless"}, port_env(std::nullopt))->headless);
  EXPECT_TRUE(wants_headless({"--port", "1", "--headless"}));
  EXPECT_TRUE(wants_help({"--headless", "-h"}));
  EXPECT_TRUE(wants_help({"--port", "1", "--help"}));
  EXPECT_FALSE(wants_help({"--headless"}));
}

TEST(RunOptions, RefusesWhatItDoesNotKnow) {
  // 65536 is one past the largest port, and "12x" shows that digits followed by other text are
  // refused, not cut short.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--port"}, {"--port", "65536"}, {"--port=-1"}, {"--port=12x"}, {"--verbose"}, {"run"}}) {
    EXPECT_FALSE(parse_run_options(args, port_env(std::nullopt)).ok()) << args[0];
  }
  EXPECT_FALSE(parse_run_options({}, port_env("http")).ok());
}

// Checked before the window system starts, which takes its own options only in a desktop run.
TEST(RunOptions, BeforeTheDisplayOnlyOurOptionsAndTheWindowSystemsPass) {
  // A window system option passes in a desktop run, but the same --display is unknown beside
  // --headless. Names must match whole, so --displayx is refused.
  const struct {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--headless", "--bogus"}, "unknown option --bogus"},
      {{"--port"}, "--port needs a port number"},
      {{"--display", ":1", "--port", "5"}, nullptr},
      {{"--display=:1", "--class", "Q", "--g-fatal-warnings"}, nullptr},
      {{"--headless", "--display", ":1"}, "unknown option --display"},
      {{"--displayx"}, "unknown option --displayx"},
  };
  for (const auto& c : cases) {
    const Status checked = check_run_options(c.args, port_env(std::nullopt));
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.args[0] << ": " << checked.error();
    } else {
      // An accepted case is compared as the word "accepted", so error() is read only from a failed
      // status.
      EXPECT_EQ(checked.ok() ? std::string("accepted") : checked.error(), c.error) << c.args[0];
    }
  }
  // Kept out of the table because its failure messages read args[0], which an empty list does not
  // have.
  EXPECT_EQ(check_run_options({}, port_env("http")).error(), "invalid port in QUORVANE_PORT: http");
}

}  // namespace
}  // namespace qv
