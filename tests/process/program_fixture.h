// The quorvane executable as a child of a test, in headless mode on the test's own data folder
// and without a sound server: starting it, its page connections, answers read past the events,
// and a few reads through its commands. Test thread only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "bridge_client.h"
#include "child_process.h"
#include "common/json.h"
#include "page_address.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BridgeClient;

class HeadlessProgram : public ::testing::Test {
 protected:
  // Starts a program on this test's data folder; false when it printed no page address.
  // `pulse_server`: the sound server's address, or none at all.
  bool start(test::Child& child, const std::string& name, rlim_t max_open_files = 0,
             const std::string& pulse_server = "", rlim_t max_open_files_hard = 0) {
    fs::create_directories(dir_.path() / "runtime");
    ::chmod((dir_.path() / "runtime").c_str(), 0700);
    test::ChildOptions options;
    // No sound server: the engine runs on its headless clock, and telemetry flows.
    options.env = {"LOCALAPPDATA=" + (dir_.path() / "data").string(), "QUORVANE_PORT=0",
                   "XDG_RUNTIME_DIR=" + (dir_.path() / "runtime").string(),
                   "PULSE_SERVER=" + (pulse_server.empty() ? "unix:" + (dir_.path() / "no-pulse").string() : pulse_server)};
    options.env.insert(options.env.end(), extra_env_.begin(), extra_env_.end());
    options.stdout_path = dir_.path() / (name + ".out");
    options.stderr_path = dir_.path() / (name + ".err");
    options.max_open_files = max_open_files;
    options.max_open_files_hard = max_open_files_hard;
    test::spawn(child, {QV_QUORVANE_EXE, "--headless"}, options);
    // The address is the first line, whole; nothing else may come before it on standard output.
    std::string out;
    const bool printed = test::wait_for(
        [&] {
          out = test::read_text_file(options.stdout_path);
          return out.find('\n') != std::string::npos || child.reap(0ms);
        },
        120s);
    const std::optional<test::PageAddress> address =
        printed ? test::read_page_address(std::string_view(out).substr(0, out.find('\n'))) : std::nullopt;
    if (!address) return false;
    address_ = *address;
    port_ = address->port;
    token_ = address->token;
    return true;
  }

  // Starts a program and a page of it, and waits until start-up has opened the library; the
  // page, or null (with the failure reported) when any step failed.
  std::unique_ptr<BridgeClient> start_ready(test::Child& child, const std::string& name, rlim_t max_open_files = 0) {
    if (!start(child, name, max_open_files)) {
      ADD_FAILURE() << name << " did not start";
      return nullptr;
    }
    auto client = page();
    if (!client || !wait_ready(*client)) {
      ADD_FAILURE() << "no page of " << name << " got ready";
      return nullptr;
    }
    return client;
  }

  std::unique_ptr<BridgeClient> page() {
    return BridgeClient::connect(port_, address_.bridge_target(), address_.authority, std::nullopt);
  }

  // The answer to `id`, passing over the telemetry events; empty when none came.
  // Telemetry keeps coming while a command hangs, so the whole wait is bounded too.
  static std::string answer(BridgeClient& client, int id, std::chrono::seconds ceiling = 120s) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const auto give_up = std::chrono::steady_clock::now() + ceiling;
    while (std::chrono::steady_clock::now() < give_up) {
      auto message = client.read(ceiling);
      if (!message) break;
      if (message->data.rfind(prefix, 0) == 0) return message->data;
    }
    return "";
  }

  // Waits until start-up has opened the library (get_init_progress reports ready).
  // Start-up seeds the starter pack first: two minutes leave room for a starved two-core machine.
  static bool wait_ready(BridgeClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (int id = 1000; std::chrono::steady_clock::now() < deadline; ++id) {
      client.send_text("{\"id\":" + std::to_string(id) + ",\"cmd\":\"get_init_progress\",\"args\":{}}");
      const std::string got = answer(client, id);
      if (got.find("\"ready\":true") != std::string::npos) return true;
      if (got.find("\"error\":\"") != std::string::npos || got.empty()) {
        ADD_FAILURE() << "start-up did not get ready: " << got;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Starts a mix recording through the bridge; its file's path, or empty (with a failure) if the
  // answer was not a start.
  static fs::path start_recording(BridgeClient& client) {
    client.send_text(R"({"id":1,"cmd":"toggle_recording","args":{}})");
    const std::string started = answer(client, 1);
    const std::string prefix = R"({"id":1,"ok":"Recording started: )";
    if (started.rfind(prefix, 0) != 0) {
      ADD_FAILURE() << started;
      return {};
    }
    return started.substr(prefix.size(), started.size() - prefix.size() - 2);
  }

  std::string stderr_of(const std::string& name) { return test::read_text_file(dir_.path() / (name + ".err")); }

  // How many library tracks under `folder` hold an analysis (a grid and a waveform file path);
  // -1 when the search is not answered.
  int analysed_under(BridgeClient& client, int id, const fs::path& folder) {
    client.send_text("{\"id\":" + std::to_string(id) +
                     R"(,"cmd":"search_tracks","args":{"filter":{"query":"","stems_only":false,"harmonic_only":false,"limit":500}}})");
    const std::string reply = answer(client, id);
    Result<json::Value> parsed = json::parse(reply);
    if (!parsed || !parsed->find("ok")) return -1;
    int analysed = 0;
    for (const json::Value& track : parsed->find("ok")->items()) {
      if (track.find("file_path")->as_string().rfind(folder.string(), 0) != 0) continue;
      if (track.find("grid_anchors_json")->as_string() != "[]" && !track.find("waveform_cache_path")->as_string().empty()) {
        ++analysed;
      }
    }
    return analysed;
  }

  test::TempDir dir_;
  // Added after the fixture's own settings ("NAME" alone unsets NAME) by every start.
  std::vector<std::string> extra_env_;
  // The last start's printed address, and its port and token.
  test::PageAddress address_;
  uint16_t port_ = 0;
  std::string token_;
};

}  // namespace qv
