// The quorvane executable in headless mode, tried as a hostile or unlucky user would: a second
// program on the same data folder, a signal in the middle of a burst of commands or of a
// background analysis, no descriptors left, and the largest message a page may send. Test
// thread only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio_files.h"
#include "bridge_client.h"
#include "child_process.h"
#include "common/json.h"
#include "free_port.h"
#include "program_fixture.h"
#include "pulse_server.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

TEST_F(HeadlessProgram, ASecondProgramOnTheSameDataFolderExitsWithItsMessage) {
  test::Child first, second;
  ASSERT_TRUE(start(first, "first"));
  EXPECT_FALSE(start(second, "second"));
  ASSERT_TRUE(second.reap(120s));
  ASSERT_TRUE(WIFEXITED(*second.status));
  EXPECT_EQ(WEXITSTATUS(*second.status), 1);
  EXPECT_NE(stderr_of("second").find("another Quorvane is already running with the data folder " +
                                     (dir_.path() / "data" / "Quorvane").string()),
            std::string::npos)
      << stderr_of("second");
  // The first one is untouched and still answers.
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"get_init_progress","args":{}})");
  EXPECT_NE(answer(*client, 1), "");
  // Once it has gone, the folder is free again.
  ::kill(first.pid, SIGTERM);
  ASSERT_TRUE(first.reap(120s));
  test::Child third;
  EXPECT_TRUE(start(third, "third"));
}

// The signal is handled at once: the commands still queued behind it are answered without
// running, and the process ends with status 0.
TEST_F(HeadlessProgram, ASignalDuringACommandBurstEndsTheProgramWithoutRunningTheQueue) {
  test::Child program;
  ASSERT_TRUE(start(program, "program"));
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));

  constexpr int kBurst = 50000;
  for (int id = 1; id <= kBurst; ++id) {
    client->send_text("{\"id\":" + std::to_string(id) +
                      R"(,"cmd":"update_track_metadata","args":{"trackId":999999,"title":"T","artist":"A",)"
                      R"("album":"B","genre":"G","bpm":120.0,"camelotKey":"8A"}})");
  }
  int ran = 0, skipped = 0, other = 0;
  const auto count = [&](const std::string& data) {
    if (data.find("Query returned no rows") != std::string::npos) ++ran;
    else if (data.find("Quorvane is shutting down") != std::string::npos) ++skipped;
    else if (data.find("\"id\":") != std::string::npos) ++other;
  };
  // The signal comes once the burst is being run, so that part of it is still queued.
  while (ran < 100) {
    auto message = client->read(120s);
    ASSERT_TRUE(message) << "no answers to the burst";
    count(message->data);
  }
  ::kill(program.pid, SIGTERM);
  ASSERT_TRUE(program.reap(120s)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*program.status)) << "signal " << WTERMSIG(*program.status) << "\n" << stderr_of("program");
  EXPECT_EQ(WEXITSTATUS(*program.status), 0);

  while (auto message = client->read(2s)) count(message->data);
  // Where the rest of the burst waits depends on which stage is slower on the machine: commands
  // already handed over are answered "Quorvane is shutting down", those not yet read stay unread.
  // Either way it never runs, and nothing else is answered.
  EXPECT_LT(ran + skipped, kBurst) << ran << " ran, " << skipped << " answered as shutting down";
  EXPECT_EQ(other, 0);
}

// Tracks that a background analysis had not reached when the program was told to end keep
// their quick-import placeholders; the next start queues them, and every track ends analysed.
TEST_F(HeadlessProgram, BackgroundAnalysisCutShortByASignalIsFinishedByTheNextStart) {
  constexpr int kFiles = 40;
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  test::write_tone_wav(music / "00.wav", 10.0);
  for (int i = 1; i < kFiles; ++i) fs::copy_file(music / "00.wav", music / ((i < 10 ? "0" : "") + std::to_string(i) + ".wav"));

  test::Child first;
  ASSERT_TRUE(start(first, "first"));
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  client->send_text(R"({"id":1,"cmd":"import_audio_files","args":{"paths":[")" + music.string() + R"("]}})");
  Result<json::Value> imported = json::parse(answer(*client, 1));
  ASSERT_TRUE(imported && imported->find("ok"));
  ASSERT_EQ(imported->find("ok")->find("tracks")->items().size(), static_cast<size_t>(kFiles));

  // The signal comes once the analysis is under way.
  int before_signal = 0;
  ASSERT_TRUE(test::wait_for([&] { return (before_signal = analysed_under(*client, 2, music)) > 0; }, 60s));
  ::kill(first.pid, SIGTERM);
  ASSERT_TRUE(first.reap(120s)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*first.status)) << stderr_of("first");
  client.reset();

  test::Child second;
  ASSERT_TRUE(start(second, "second"));
  client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  int analysed = 0;
  int id = 100;
  EXPECT_TRUE(test::wait_for([&] { return (analysed = analysed_under(*client, ++id, music)) == kFiles; }, 90s))
      << analysed << " of " << kFiles << " analysed after the restart, " << before_signal << " before the signal";
  EXPECT_LT(before_signal, kFiles) << "the analysis ended before the signal";
}

// A stop the user asks for (a signal) leaves the session marked clean for the next start, and
// the whole library in its .sqlite file (no -wal or -shm beside it); the next start
// keeps the page's token so that an open page finds the program again; a kill stays unclean.
// Each run's token is its own and kept nowhere: a page (or whoever took the port meanwhile)
// holding the last run's token opens nothing in the next, and a token file an earlier version
// kept is removed.
TEST_F(HeadlessProgram, AStopBySignalIsACleanExitAndTheNextStartMakesANewToken) {
  const auto save_unclean = [&](BridgeClient& client) {
    client.send_text(R"({"id":1,"cmd":"save_session_checkpoint","args":{"payloadJson":"{\"decks\":[]}","wasCleanExit":false}})");
    EXPECT_EQ(answer(client, 1), R"({"id":1,"ok":null})");
  };
  const auto clean_exit = [&](BridgeClient& client) {
    client.send_text(R"({"id":2,"cmd":"get_session_checkpoint","args":{}})");
    const std::string got = answer(client, 2);
    EXPECT_NE(got.find(R"("payload_json":"{\"decks\":[]}")"), std::string::npos) << got;
    return got.find(R"("was_clean_exit":true)") != std::string::npos;
  };

  test::Child first;
  ASSERT_TRUE(start(first, "first"));
  const std::string token = token_;
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  save_unclean(*client);
  ::kill(first.pid, SIGHUP);
  ASSERT_TRUE(first.reap(120s)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*first.status)) << stderr_of("first");
  client.reset();
  // The log went into the library's file: a copy of that file alone is a whole backup (the
  // next start below reads the checkpoint from it).
  const fs::path data = dir_.path() / "data" / "Quorvane";
  EXPECT_FALSE(fs::exists(data / "quorvane_library.sqlite-wal"));
  EXPECT_FALSE(fs::exists(data / "quorvane_library.sqlite-shm"));

  test::write_text_file(data / "bridge.token", token);
  test::Child second;
  ASSERT_TRUE(start(second, "second"));
  EXPECT_NE(token_, token);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "bridge.token")));
  EXPECT_FALSE(BridgeClient::connect(port_, "/bridge?t=" + token, address_.authority, std::nullopt))
      << "the last run's token opened the bridge";
  client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  EXPECT_TRUE(clean_exit(*client));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(test::read_text_file(entry.path()).find(token_), std::string::npos) << entry.path() << " holds the token";
    }
  }
  save_unclean(*client);
  ::kill(second.pid, SIGKILL);
  ASSERT_TRUE(second.reap(120s));
  client.reset();

  test::Child third;
  ASSERT_TRUE(start(third, "third"));
  client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  EXPECT_FALSE(clean_exit(*client));
}

// Each start serves its page on a host name of its own, even on the same port, so no run's page
// shares an origin (and whatever a local user left on it) with an earlier run's; every connection
// first hears its run's identity, the same for every page of one run and never the token; and
// the display settings a page kept with one run are there for the next, on its new origin.
TEST_F(HeadlessProgram, EachRunHasAHostAndAnIdentityOfItsOwnAndKeepsTheDisplaySettings) {
  const uint16_t port = test::free_loopback_port();
  ASSERT_NE(port, 0);
  extra_env_ = {"QUORVANE_PORT=" + std::to_string(port)};
  // A headless run has no window of its own on the desktop.
  const std::regex run_event(R"re(\{"event":"quorvane://run","payload":\{"run":"([0-9a-f]{32})","desktop":false\}\})re");
  const auto run_of = [&](BridgeClient& client) {
    std::smatch match;
    const std::string first = client.first_message() ? client.first_message()->data : "";
    return std::regex_match(first, match, run_event) ? match[1].str() : "none: " + first;
  };

  test::Child first;
  ASSERT_TRUE(start(first, "first"));
  const test::PageAddress first_address = address_;
  EXPECT_EQ(first_address.port, port);
  auto client = page();
  ASSERT_TRUE(client);
  const std::string run = run_of(*client);
  ASSERT_EQ(run.size(), 32u) << run;
  EXPECT_NE(run, token_);
  EXPECT_EQ(run_of(*page()), run);
  client->send_text(R"({"id":1,"cmd":"keep_display_setting","args":{"key":"quorvane.ui.lastLayout","value":"4-deck"}})");
  EXPECT_EQ(answer(*client, 1), R"({"id":1,"ok":null})");
  client->send_text(R"({"id":2,"cmd":"keep_display_setting","args":{"key":"quorvane.ui.listFontSizePx","value":"18"}})");
  EXPECT_EQ(answer(*client, 2), R"({"id":2,"ok":null})");
  client->send_text(R"({"id":3,"cmd":"keep_display_setting","args":{"key":"elsewhere","value":"x"}})");
  EXPECT_NE(answer(*client, 3).find(R"("err":"a display setting's name is)"), std::string::npos);
  client->send_text(R"({"id":5,"cmd":"keep_display_setting","args":{"key":"quorvane.ui.musicBaseFolder","value":"/m"}})");
  EXPECT_EQ(answer(*client, 5), R"({"id":5,"ok":null})");
  client->send_text(R"({"id":6,"cmd":"keep_display_setting","args":{"key":"quorvane.ui.musicBaseFolder","value":null}})");
  EXPECT_EQ(answer(*client, 6), R"({"id":6,"ok":null})");
  ::kill(first.pid, SIGTERM);
  ASSERT_TRUE(first.reap(120s)) << "the program did not end";
  client.reset();

  test::Child second;
  ASSERT_TRUE(start(second, "second"));
  EXPECT_EQ(address_.port, port);
  EXPECT_NE(address_.authority, first_address.authority);
  // The earlier run's name is no name of this one.
  EXPECT_FALSE(BridgeClient::connect(port_, address_.bridge_target(), first_address.authority, std::nullopt));
  client = page();
  ASSERT_TRUE(client);
  const std::string next_run = run_of(*client);
  EXPECT_EQ(next_run.size(), 32u) << next_run;
  EXPECT_NE(next_run, run);
  client->send_text(R"({"id":4,"cmd":"get_display_settings","args":{}})");
  EXPECT_EQ(answer(*client, 4), R"({"id":4,"ok":{"quorvane.ui.lastLayout":"4-deck","quorvane.ui.listFontSizePx":"18"}})");
}

// The usage needs no display and no data folder: asked for, it goes to standard output; after
// an option the program does not know, to standard error with exit code 2, before a display or
// the data folder is touched (there is no display here, so an option let through would fail on
// that instead).
TEST_F(HeadlessProgram, TheUsageAndUnknownOptionsNeedNoDisplay) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* stream;  // where the usage goes
    const char* first_line;
  } cases[] = {
      {{"--help"}, 0, "out", "usage: quorvane [--headless] [--port N]"},
      {{"--headless", "--help"}, 0, "out", "usage: quorvane [--headless] [--port N]"},
      {{"--bogus"}, 2, "err", "quorvane: unknown option --bogus"},
      {{"--headless", "--bogus"}, 2, "err", "quorvane: unknown option --bogus"},
      {{"--port", "x"}, 2, "err", "quorvane: invalid port in --port: x"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{QV_QUORVANE_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::Child child;
    test::ChildOptions options;
    options.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "LOCALAPPDATA=" + (dir_.path() / "usage").string()};
    options.stdout_path = dir_.path() / "usage.out";
    options.stderr_path = dir_.path() / "usage.err";
    test::spawn(child, argv, options);
    ASSERT_TRUE(child.reap(120s));
    ASSERT_TRUE(WIFEXITED(*child.status));
    const std::string err = test::read_text_file(options.stderr_path);
    EXPECT_EQ(WEXITSTATUS(*child.status), c.code) << c.args.back() << ": " << err;
    const std::string usage = test::read_text_file(dir_.path() / ("usage." + std::string(c.stream)));
    EXPECT_EQ(usage.rfind(std::string(c.first_line) + "\n", 0), 0u) << c.args.back() << ": " << usage;
    EXPECT_NE(usage.find("usage: quorvane [--headless] [--port N]\n"), std::string::npos) << c.args.back();
    EXPECT_NE(usage.find("QUORVANE_PORT"), std::string::npos) << c.args.back();
    EXPECT_FALSE(fs::exists(dir_.path() / "usage")) << c.args.back() << ": the data folder was made";
  }
}

// With the descriptor limit reached the accept loop waits instead of spinning and logging each
// failure; once connections end it serves again. Connections without the token are capped and
// cannot use the descriptors up: pages with it do here.
TEST_F(HeadlessProgram, NoDescriptorsLeftNeitherSpinsNorFloodsTheLog) {
  test::Child program;
  ASSERT_TRUE(start(program, "program", 64));
  {
    // Start-up's own work (seeding the starter pack on several threads) is over before the CPU
    // time below is measured.
    auto client = page();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_ready(*client));
  }
  // Pages until one is no longer served: its connection waits, unaccepted.
  std::vector<std::unique_ptr<BridgeClient>> pages;
  for (int i = 0; i < 100; ++i) {
    std::unique_ptr<BridgeClient> one = page();
    if (!one) break;
    pages.push_back(std::move(one));
  }
  ASSERT_LT(pages.size(), 100u) << "the descriptors never ran out";
  ASSERT_TRUE(test::wait_for([&] { return stderr_of("program").find("accept failed") != std::string::npos; }, 120s))
      << stderr_of("program");
  const size_t log_before = stderr_of("program").size();
  const long ticks_before = test::cpu_ticks(program.pid);
  std::this_thread::sleep_for(3s);
  const long ticks = test::cpu_ticks(program.pid) - ticks_before;
  EXPECT_LT(stderr_of("program").size() - log_before, 10u * 1024);
  // A spinning accept loop would use the whole 3 s of a core on top of the engine's headless
  // clock and the telemetry, which on a busy two-core machine take up to about half a core.
  EXPECT_LT(ticks, sysconf(_SC_CLK_TCK) * 5 / 2) << ticks << " ticks";

  pages.clear();
  std::unique_ptr<BridgeClient> client;
  ASSERT_TRUE(test::wait_for([&] { return (client = page()) != nullptr; }, 120s));
  client->send_text(R"({"id":1,"cmd":"get_init_progress","args":{}})");
  EXPECT_NE(answer(*client, 1), "");
}

// The largest message a page may send is answered, and parsing it costs the process less than
// ten times its size at the peak.
TEST_F(HeadlessProgram, TheLargestMessageIsAnsweredWithinTenTimesItsSize) {
  test::Child program;
  ASSERT_TRUE(start(program, "program"));
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));

  std::string message = R"({"id":1,"cmd":"set_global_param","args":{"param":"MasterVolume","value":0.5,"pad":[)";
  const size_t target = 16 * 1024 * 1024 - 1024;
  while (message.size() < target) message += "0.25,";
  message += "0.25]}}";
  const long peak_before_kb = test::proc_status_kb(program.pid, "VmHWM");
  ASSERT_TRUE(client->send_text(message));
  EXPECT_EQ(answer(*client, 1), R"({"id":1,"ok":null})");
  const long growth_kb = test::proc_status_kb(program.pid, "VmHWM") - peak_before_kb;
  EXPECT_LT(growth_kb * 1024, static_cast<long>(10 * message.size())) << growth_kb << " kB";
}

// A sound server that stops answering (SIGSTOP) is an error to the command that asks it,
// after one timeout rather than one per query.
TEST_F(HeadlessProgram, AStoppedSoundServerIsAnErrorToTheCommandThatAsksIt) {
  if (!test::PulseServer::available()) GTEST_SKIP() << "pulseaudio is missing: run scripts/install-deps";
  test::PulseServer pulse("qv_robust", "Robust_Sink");
  ASSERT_TRUE(pulse.started());
  test::Child program;
  ASSERT_TRUE(start(program, "program", 0, pulse.address()));
  ASSERT_TRUE(test::wait_for([&] { return stderr_of("program").find("Opened stream") != std::string::npos; }, 120s))
      << stderr_of("program");
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"list_audio_devices","args":{}})");
  EXPECT_NE(answer(*client, 1).find("Robust_Sink"), std::string::npos);

  ASSERT_EQ(::kill(pulse.pid(), SIGSTOP), 0);
  struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{pulse.pid()};
  client->send_text(R"({"id":2,"cmd":"list_audio_devices","args":{}})");
  EXPECT_EQ(answer(*client, 2), R"({"id":2,"err":"PulseAudio connection failed: the server did not answer"})");
  // The event loop is free again: a command behind it is answered.
  client->send_text(R"({"id":3,"cmd":"get_init_progress","args":{}})");
  EXPECT_NE(answer(*client, 3), "");
}

// A mix recording still running when the program is told to end keeps what was played: the
// file gets its final sizes before the process goes.
TEST_F(HeadlessProgram, ARecordingRunningAtASignalIsFinishedBeforeTheProgramEnds) {
  test::Child program;
  ASSERT_TRUE(start(program, "program"));
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  const fs::path wav = start_recording(*client);
  ASSERT_FALSE(wav.empty());
  // Rendered frames reach the file (the writer thread drains every 10 ms).
  ASSERT_TRUE(test::wait_for([&] { std::error_code ec; return fs::file_size(wav, ec) > 44 + 6000; }, 120s));

  ::kill(program.pid, SIGTERM);
  ASSERT_TRUE(program.reap(120s)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*program.status)) << stderr_of("program");
  const std::string b = test::read_text_file(wav);
  ASSERT_GT(b.size(), 44u);
  auto u32_at = [&b](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
  };
  EXPECT_EQ(u32_at(4), b.size() - 8);
  EXPECT_EQ(u32_at(40), b.size() - 44);
  EXPECT_EQ(u32_at(40) % 6, 0u);
}

// A kill leaves what a crash leaves: a recording whose header still says 0 bytes, and the
// temporary file of a write that never got its rename. The next start repairs the one and
// removes the other.
TEST_F(HeadlessProgram, TheStartAfterAKillRepairsTheRecordingAndClearsTemporaryFiles) {
  fs::path wav;
  {
    test::Child program;
    ASSERT_TRUE(start(program, "killed"));
    auto client = page();
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_ready(*client));
    wav = start_recording(*client);
    ASSERT_FALSE(wav.empty());
    ASSERT_TRUE(test::wait_for([&] { std::error_code ec; return fs::file_size(wav, ec) > 44 + 60000; }, 120s));
    ::kill(program.pid, SIGKILL);
    ASSERT_TRUE(program.reap(120s));
  }
  const fs::path playlists = dir_.path() / "data" / "Quorvane" / "playlists";
  const fs::path leftover = playlists / "Set.qvpl.quorvane-tmp-999999-0-00c0ffee00c0ffee";
  // A user's file that only looks like one stays.
  const fs::path users = playlists / "My Set.qvpl.tmp-2024-05";
  fs::create_directories(playlists);
  std::ofstream(leftover) << "half a playlist";
  std::ofstream(users) << "the user's own";
  auto u32_at = [](const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
  };
  ASSERT_EQ(u32_at(test::read_text_file(wav), 40), 0u) << "the kill left the provisional header";

  test::Child program;
  ASSERT_TRUE(start(program, "restarted"));
  auto client = page();
  ASSERT_TRUE(client);
  ASSERT_TRUE(wait_ready(*client));
  const std::string b = test::read_text_file(wav);
  ASSERT_GT(b.size(), 44u + 60000);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(u32_at(b, 40) % 6, 0u);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(test::read_text_file(users), "the user's own");
  EXPECT_NE(stderr_of("restarted").find("was given its sizes"), std::string::npos);
}

// One page's heavy requests (a 15 MiB playlist saved, read back and listed, 100 000 ids added
// to a crate, several times) and another page's parameter writes, at once: all are answered, each
// as its own. How long a write waits meanwhile is the parameter latency benchmark's figure.
TEST_F(HeadlessProgram, AnotherPagesParameterWritesAreAnsweredWhileOnePageSendsHeavyRequests) {
  test::Child program;
  ASSERT_TRUE(start(program, "program"));
  auto heavy = page();
  auto light = page();
  ASSERT_TRUE(heavy && light);
  ASSERT_TRUE(wait_ready(*heavy));

  heavy->send_text(R"({"id":1,"cmd":"search_tracks","args":{"filter":{"query":"","stems_only":false,)"
                   R"("harmonic_only":false,"limit":1}}})");
  Result<json::Value> found = json::parse(answer(*heavy, 1));
  ASSERT_TRUE(found && found->find("ok") && !found->find("ok")->items().empty()) << "no starter track";
  const auto track = found->find("ok")->items()[0].find("id")->as_u64();
  heavy->send_text(R"({"id":2,"cmd":"create_user_crate","args":{"name":"Load","colorHex":"#FFFFFF","isSmart":false,)"
                   R"("smartRulesJson":""}})");
  Result<json::Value> crate = json::parse(answer(*heavy, 2));
  ASSERT_TRUE(crate && crate->find("ok")) << "no crate";
  const auto crate_id = crate->find("ok")->find("id")->as_u64();

  // The same track again and again: each id is one more statement, the crate keeps one row.
  std::string ids;
  for (int i = 0; i < 100000; ++i) ids += (i ? "," : "") + std::to_string(track);
  const std::string entry = R"({"original_path":"/m/t.wav","file_name":"t.wav","title":")" + std::string(1000, 't') +
                            R"(","artist":"a","album":"","genre":"","duration_sec":1.0,"bpm":120.0,"camelot_key":"8A"})";
  std::string entries;
  while (entries.size() < 15 * 1024 * 1024) entries += (entries.empty() ? "" : ",") + entry;
  const std::string save = R"({"id":3,"cmd":"save_internal_playlist","args":{"playlist":{"version":1,"name":"Big",)"
                           R"("base_folder":"","saved_at":"t","entries":[)" + entries + "]}}}";
  const std::string add = R"(,"cmd":"add_tracks_to_crate","args":{"crateId":)" + std::to_string(crate_id) +
                          R"(,"trackIds":[)" + ids + "]}}";

  std::atomic<bool> heavy_done{false};
  std::string heavy_failure;  // written by the heavy page's thread, read after it is joined
  std::thread heavy_page([&] {
    heavy->send_text(save);
    for (int id = 4; id < 7; ++id) heavy->send_text("{\"id\":" + std::to_string(id) + add);
    heavy->send_text(R"({"id":7,"cmd":"list_saved_playlists","args":{}})");
    for (int id = 3; id < 8; ++id) {
      const std::string got = answer(*heavy, id);
      if (got.find("\"ok\"") == std::string::npos) heavy_failure += "request " + std::to_string(id) + ": " + got.substr(0, 200) + "\n";
    }
    heavy_done = true;
  });

  for (int id = 100, writes = 0; !heavy_done.load() || writes < 20; ++id, ++writes) {
    light->send_text("{\"id\":" + std::to_string(id) + R"(,"cmd":"set_deck_param","args":{"deck":0,"param":"ChannelFader","value":0.5}})");
    ASSERT_EQ(answer(*light, id), "{\"id\":" + std::to_string(id) + ",\"ok\":null}");
    std::this_thread::sleep_for(5ms);
  }
  heavy_page.join();
  EXPECT_EQ(heavy_failure, "");
}

}  // namespace
}  // namespace qv
