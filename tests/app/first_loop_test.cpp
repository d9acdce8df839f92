// The first DJ loop end to end: the headless program in this process starts on an empty data
// folder with a private PulseAudio server, seeds the starter pack, and a page loads a starter
// track through the real bridge and plays it; the null sink's monitor is recorded with parec.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/application.h"
#include "audio/deck/deck_telemetry.h"
#include "headless_program.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace qv {
namespace {

// One program on `data_dir`, headless, with its event loop on a thread of the test.
class Program {
 public:
  Program(const std::filesystem::path& data_dir, const std::string& pulse_server)
      : program_([data_dir, pulse_server](std::string_view name) -> std::optional<std::string> {
          if (name == "LOCALAPPDATA") return data_dir.string();
          if (name == "PULSE_SERVER") return pulse_server;
          return std::nullopt;
        }) {}

  bool connected() const { return program_.started(); }

  // The answer to one command: the text after "ok": or "err:" + the error. Events that arrive
  // meanwhile are handed to `on_event`.
  std::string call(const std::string& cmd, const std::string& args) {
    const int id = ++next_id_;
    program_.page().send_text(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
    const std::string ok_prefix = R"({"id":)" + std::to_string(id) + R"(,"ok":)";
    const std::string err_prefix = R"({"id":)" + std::to_string(id) + R"(,"err":)";
    for (int frames = 0; frames < 100000; ++frames) {
      auto message = program_.page().read();
      if (!message) return "<no answer>";
      const std::string& d = message->data;
      if (d.starts_with(ok_prefix)) return d.substr(ok_prefix.size(), d.size() - ok_prefix.size() - 1);
      if (d.starts_with(err_prefix)) return "err:" + d.substr(err_prefix.size(), d.size() - err_prefix.size() - 1);
      note_event(d);
    }
    return "<no answer>";
  }

  bool wait_ready() {
    return test::wait_ready([&] { return call("get_init_progress", "{}"); });
  }

  // Reads events until a telemetry snapshot whose deck 0 flags satisfy `pred`.
  template <class Pred>
  bool wait_deck0_flags(Pred pred) {
    for (int frames = 0; frames < 3000; ++frames) {
      auto message = program_.page().read();
      if (!message) return false;
      note_event(message->data);
      if (last_deck0_flags_ && pred(*last_deck0_flags_)) return true;
    }
    return false;
  }

  std::vector<int> progress_percents;

 private:
  void note_event(const std::string& d) {
    static const std::string progress = R"({"event":"quorvane://init-progress","payload":{"percent":)";
    static const std::string telemetry = R"({"event":"quorvane://telemetry","payload":[)";
    if (d.starts_with(progress)) progress_percents.push_back(std::atoi(d.c_str() + progress.size()));
    if (!d.starts_with(telemetry)) return;
    // The payload is the snapshot's bytes as numbers; deck 0's flags are a little-endian u32.
    std::vector<uint32_t> bytes;
    const char* p = d.c_str() + telemetry.size();
    while (*p && *p != ']') {
      char* end = nullptr;
      bytes.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
      if (end == p) break;
      p = end;
      if (*p == ',') ++p;
    }
    const size_t at = kSnapshotHeaderBytes + deck_snapshot::kFlags;
    if (bytes.size() < at + 4) return;
    last_deck0_flags_ = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
  }

  test::HeadlessProgram program_;
  int next_id_ = 0;
  std::optional<uint32_t> last_deck0_flags_;
};

std::vector<std::string> column(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << db_path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  if (stmt) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.emplace_back(t ? t : "NULL");
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

double rms(const std::vector<int16_t>& samples) {
  double sum = 0.0;
  for (int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<int16_t> record_while_playing(const test::PulseServer& server, const std::string& sink) {
  test::MonitorRecorder recorder(server, sink);
  EXPECT_TRUE(recorder.wait_until_recording());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // audio to measure, not a timing check
  std::vector<int16_t> samples = recorder.stop();
  // The first 100 ms may hold what played before the change.
  const size_t skip = std::min(samples.size(), static_cast<size_t>(48000 * 2 / 10));
  return std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(skip), samples.end());
}

TEST(FirstLoop, StarterTrackLoadsThroughTheBridgeAndPlaysOnTheSink) {
  if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  test::PulseServer server("qv_first_loop", "QuorvaneFirstLoop");
  ASSERT_TRUE(server.started());
  test::TempDir dir;
  const std::filesystem::path db = dir.path() / "Quorvane" / "quorvane_library.sqlite";

  {
    Program program(dir.path(), server.address());
    ASSERT_TRUE(program.connected());
    // The deck index is tested before anything else, also while start-up runs.
    EXPECT_EQ(program.call("load_track_to_deck", R"({"deck":4,"trackId":1})"), R"(err:"Invalid deck index")");
    ASSERT_TRUE(program.wait_ready());
    EXPECT_EQ(column(db, "SELECT title FROM tracks ORDER BY id"),
              (std::vector<std::string>{"Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline",
                                        "Concrete Turntable Flip"}));

    // Booth lock guards a playing deck only.
    ASSERT_EQ(program.call("set_global_param", R"({"param":"BoothLockEnabled","value":1.0})"), "null");
    ASSERT_EQ(program.call("set_deck_param", R"({"deck":1,"param":"Play","value":1.0})"), "null");
    EXPECT_EQ(program.call("load_track_to_deck", R"({"deck":1,"trackId":2})"),
              R"(err:"Booth Lock Active: Deck B is playing live. Pause Deck B or unlock Booth Lock before loading.")");
    EXPECT_TRUE(program.call("load_track_to_deck", R"({"deck":2,"trackId":2})").starts_with(R"({"id":2,)"));
    ASSERT_EQ(program.call("set_global_param", R"({"param":"BoothLockEnabled","value":0.0})"), "null");
    ASSERT_EQ(program.call("set_deck_param", R"({"deck":1,"param":"Play","value":0.0})"), "null");

    // The answer is the track's record; the deck holds it paused, then gets its stems.
    const std::string loaded = program.call("load_track_to_deck", R"({"deck":0,"trackId":1})");
    EXPECT_TRUE(loaded.starts_with(R"({"id":1,)")) << loaded;
    EXPECT_NE(loaded.find(R"("title":"Cybernetic Horizon")"), std::string::npos);
    EXPECT_TRUE(program.wait_deck0_flags([](uint32_t f) { return (f & kDeckTrackLoaded) && !(f & kDeckPlaying); }));
    EXPECT_TRUE(program.wait_deck0_flags([](uint32_t f) { return (f & kDeckStemsReady) != 0; }));

    ASSERT_EQ(program.call("set_deck_param", R"({"deck":0,"param":"Play","value":1.0})"), "null");
    const double full = rms(record_while_playing(server, "qv_first_loop"));
    ASSERT_EQ(program.call("set_deck_param", R"({"deck":0,"param":"ChannelFader","value":0.3})"), "null");
    // What the sink already held plays out first: on a busy machine that can outlast one take.
    double lowered = rms(record_while_playing(server, "qv_first_loop"));
    for (int take = 1; take < 5 && lowered >= full * 0.6; ++take) lowered = rms(record_while_playing(server, "qv_first_loop"));
    EXPECT_GT(full, 0.02);     // clearly audible music, not silence
    EXPECT_GT(lowered, 0.001);  // still playing
    EXPECT_LT(lowered, full * 0.6) << "full " << full << ", lowered " << lowered;
    ASSERT_EQ(program.call("set_deck_param", R"({"deck":0,"param":"Play","value":0.0})"), "null");
  }

  // A second start finds the tracks and does not seed again.
  Program again(dir.path(), server.address());
  ASSERT_TRUE(again.connected());
  ASSERT_TRUE(again.wait_ready());
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM tracks"), std::vector<std::string>{"4"});
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM crates"), std::vector<std::string>{"3"});
  EXPECT_EQ(std::count(again.progress_percents.begin(), again.progress_percents.end(), 25), 0);
}

}  // namespace
}  // namespace qv
