// Dance loops imported and analysed by the headless program in this process, loaded through
// the real bridge, synced and played together while the mix is recorded; the kicks of the two
// decks are then found in the recording. Each loop plays on its own channel (deck A left, deck
// B right), so each deck's kicks can be told apart on the master. Besides two close tempos,
// two pairs an octave apart as the grid reads them: a 140 BPM track read at 70 synced to 130,
// and a 174 BPM track read at 87 synced to 124. Test thread, plus the program's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>

#include <sqlite3.h>

#include "audio/deck/deck_telemetry.h"
#include "audio/recording/wav_recorder.h"
#include "audio/telemetry_buffer.h"
#include "audio/telemetry_snapshot.h"
#include "headless_program.h"
#include "library/track_library.h"
#include "music_synth.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A steady loop (kick on every beat, off-beat hats, a bass line) on one channel only.
void write_loop(const fs::path& path, double bpm, double seconds, double lead_in_seconds, bool on_left) {
  Ref<DecodedAudio> loop = test::synth_loop(test::steady_loop(bpm, seconds, lead_in_seconds));
  std::vector<float>& silent = on_left ? loop->right : loop->left;
  std::fill(silent.begin(), silent.end(), 0.0f);
  ASSERT_TRUE(test::write_wav16(path, *loop));
}

// The snapshot bytes of a telemetry event, or nothing for any other message.
std::optional<std::vector<uint8_t>> telemetry_bytes(const std::string& message) {
  if (message.find(R"("event":"quorvane://telemetry")") == std::string::npos) return std::nullopt;
  Result<json::Value> parsed = json::parse(message);
  if (!parsed || !parsed->find("payload")) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (const json::Value& v : parsed->find("payload")->items()) bytes.push_back(static_cast<uint8_t>(v.as_double()));
  if (bytes.size() != kTelemetrySnapshotBytes) return std::nullopt;
  return bytes;
}

template <class T>
T deck_field(const std::vector<uint8_t>& bytes, size_t deck, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + kSnapshotHeaderBytes + deck * kDeckSnapshotBytes + offset, sizeof value);
  return value;
}

// The two channels of a 24-bit stereo WAV with a 44-byte header, as floats.
struct Channels {
  uint32_t rate = 0;
  std::vector<float> left;
  std::vector<float> right;
};

Channels read_wav24(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), {}};
  Channels out;
  if (b.size() < 44) return out;
  std::memcpy(&out.rate, b.data() + 24, 4);
  const auto sample = [&b](size_t at) {
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8 |
                                           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
                                           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 24);
    return static_cast<float>(v) / 2147483648.0f;
  };
  for (size_t at = 44; at + 6 <= b.size(); at += 6) {
    out.left.push_back(sample(at));
    out.right.push_back(sample(at + 3));
  }
  return out;
}

// Kick onsets of one channel, in seconds: where its low band (two one-pole low-passes at
// 150 Hz, which leave out the hats) first reaches 0.7 of its peak after 150 ms below it. The
// kick peaks near 0.8 of the loop's level, a bass note near 0.3. Both channels pass the same
// filters, so their delay cancels out of the comparison.
std::vector<double> kick_onsets(std::vector<float> x, uint32_t rate) {
  const float c = std::exp(-2.0f * std::numbers::pi_v<float> * 150.0f / static_cast<float>(rate));
  for (int pass = 0; pass < 2; ++pass) {
    float y = 0.0f;
    for (float& v : x) v = y = y * c + v * (1.0f - c);
  }
  float peak = 0.0f;
  for (const float v : x) peak = std::max(peak, std::abs(v));
  const float threshold = peak * 0.7f;
  const auto quiet_frames = static_cast<size_t>(0.15 * rate);
  std::vector<double> onsets;
  std::optional<size_t> last_loud;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) < threshold) continue;
    // A kick already sounding when the take began has no onset in it.
    const bool after_quiet = last_loud ? i - *last_loud > quiet_frames : i > quiet_frames;
    if (after_quiet) onsets.push_back(static_cast<double>(i) / rate);
    last_loud = i;
  }
  return onsets;
}

class TempoSyncBridgeTest : public ::testing::Test {
 protected:
  TempoSyncBridgeTest()
      : program_([dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
          if (name == "LOCALAPPDATA") return (dir / "data").string();
          if (name == "PULSE_SERVER") return "unix:" + (dir / "no-sound-server").string();  // headless clock
          return std::nullopt;
        }) {}

  // The answer to one invocation, `{"ok":…}` or `{"err":…}`; telemetry read on the way is kept.
  std::string call(const std::string& cmd, const std::string& args) {
    const std::string reply = program_.invoke(cmd, args, [this](const std::string& m) { note(m); }, 120s);
    return reply == "<no answer>" ? reply : "{" + reply + "}";
  }
  void ok(const std::string& cmd, const std::string& args) { EXPECT_EQ(call(cmd, args), R"({"ok":null})") << cmd << args; }

  // Reads the page until a telemetry snapshot satisfies `pred`.
  template <class Pred>
  bool wait_telemetry(Pred pred) {
    if (last_ && pred(*last_)) return true;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
      auto message = program_.page().read(10s);
      if (!message) return false;
      note(message->data);
      if (last_ && pred(*last_)) return true;
    }
    return false;
  }

  void note(const std::string& message) {
    if (auto bytes = telemetry_bytes(message)) last_ = std::move(bytes);
  }

  // Deck A (the master) plays a loop at `a_bpm` and deck B one at `b_bpm`, synced to it. When
  // `b_read_bpm` is set, deck B's grid says that tempo instead of what the analysis read (the
  // octave a half-time track may be read in); `range` is deck B's pitch range.
  struct Pair {
    double a_bpm;
    double b_bpm;
    double b_read_bpm = 0.0;
    double range = 0.08;
    double seconds = 30.0;
  };
  void play_synced(const Pair& pair);

  // Writes a track's beat grid as one anchor at its first beat, through a second connection to
  // the program's library file.
  void rewrite_grid(int64_t track_id, double bpm) {
    fs::path database;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "data")) {
      if (entry.path().filename() == library_database_file_name) database = entry.path();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const std::string bpm_text = std::to_string(bpm);
    const std::string sql = "UPDATE tracks SET bpm=" + bpm_text +
                            ", grid_anchors_json='[{\"sample_frame\":'||first_beat_frame||',\"beat_index\":0,\"bpm\":" +
                            bpm_text + "}]' WHERE id=" + std::to_string(track_id);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  test::TempDir dir_;
  test::HeadlessProgram program_;
  std::optional<std::vector<uint8_t>> last_;
};

void TempoSyncBridgeTest::play_synced(const Pair& pair) {
  ASSERT_TRUE(program_.started());
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  // Each loop outlasts the take at its deck's synced speed.
  const double loop_seconds = pair.seconds * std::max(1.0, pair.b_bpm / pair.a_bpm) + 15.0;
  write_loop(music / "a.wav", pair.a_bpm, loop_seconds, 0.0, true);
  write_loop(music / "b.wav", pair.b_bpm, loop_seconds, 0.3, false);
  ASSERT_TRUE(test::wait_for([&] { return call("get_init_progress", "{}").find(R"("ready":true)") != std::string::npos; },
                             180s));

  // The import analyses both files before it answers; the starter pack holds ids 1 to 4.
  ASSERT_EQ(call("scan_music_folder", R"({"folderPath":")" + music.string() + R"("})"), R"({"ok":{"imported":2,"already_in_library":0,"unreadable":[]}})");
  const json::Value tracks = test::ok_of(call("get_tracks_by_ids", R"({"trackIds":[5,6]})"));
  ASSERT_EQ(tracks.items().size(), 2u);
  for (const json::Value& track : tracks.items()) {
    const bool is_a = track.find("file_path")->as_string().ends_with("a.wav");
    SCOPED_TRACE(track.find("file_path")->as_string());
    EXPECT_NEAR(track.find("bpm")->as_double(), is_a ? pair.a_bpm : pair.b_bpm, 0.02);
    EXPECT_NEAR(track.find("first_beat_frame")->as_double(), is_a ? 0.0 : 0.3 * 44100, 441.0);
    const auto id = static_cast<int64_t>(track.find("id")->as_double());
    if (!is_a && pair.b_read_bpm > 0.0) rewrite_grid(id, pair.b_read_bpm);
    ASSERT_TRUE(call("load_track_to_deck", R"({"deck":)" + std::string(is_a ? "0" : "1") + R"(,"trackId":)" +
                     std::to_string(id) + "}")
                    .starts_with(R"({"ok":{)"));
  }
  ASSERT_TRUE(wait_telemetry([](const std::vector<uint8_t>& t) {
    return (deck_field<uint32_t>(t, 0, deck_snapshot::kFlags) & kDeckTrackLoaded) &&
           (deck_field<uint32_t>(t, 1, deck_snapshot::kFlags) & kDeckTrackLoaded);
  }));

  // Both decks straight to the master at a level well clear of the limiter, without the key
  // lock's stretch: what is measured is where each deck's grid puts its kicks.
  ok("set_global_param", R"({"param":"MasterVolume","value":1})");
  for (const char* deck : {"0", "1"}) {
    for (const char* param : {R"("KeyLockEnabled","value":0)", R"("CrossfaderAssign","value":1)",
                              R"("ChannelFader","value":0.6)"}) {
      ok("set_deck_param", std::string(R"({"deck":)") + deck + R"(,"param":)" + param + "}");
    }
  }
  ok("set_deck_param", R"({"deck":1,"param":"PitchRangePct","value":)" + std::to_string(pair.range) + "}");
  ok("set_master_deck", R"({"deck":0})");
  // The snap moves a deck the nearer way round but never before frame 0: deck B starts 2 s in,
  // so that its phase can meet deck A's whichever way is nearer.
  ok("deck_seek", R"({"deck":1,"targetFrame":88200})");
  ok("set_deck_param", R"({"deck":0,"param":"Play","value":1})");
  ok("set_deck_param", R"({"deck":1,"param":"Play","value":1})");
  ASSERT_TRUE(wait_telemetry([](const std::vector<uint8_t>& t) {
    return (deck_field<uint32_t>(t, 0, deck_snapshot::kFlags) & kDeckPlaying) &&
           (deck_field<uint32_t>(t, 1, deck_snapshot::kFlags) & kDeckPlaying);
  }));
  // Sync on for deck B, with its phase snapped to deck A's at once. It plays its own tempo's
  // octave nearest deck A's at their ratio, and shows the tempo its grid reads times that.
  ok("trigger_sync_snap", R"({"deck":1})");
  const double ratio = pair.a_bpm / pair.b_bpm;
  const double shown = (pair.b_read_bpm > 0.0 ? pair.b_read_bpm : pair.b_bpm) * ratio;
  ASSERT_TRUE(wait_telemetry([&](const std::vector<uint8_t>& t) {
    return (deck_field<uint32_t>(t, 1, deck_snapshot::kFlags) & kDeckSync) &&
           std::abs(deck_field<float>(t, 1, deck_snapshot::kPitchRatio) - ratio) < 1e-4 &&
           std::abs(deck_field<float>(t, 1, deck_snapshot::kEffectiveBpm) - shown) < 0.01;
  })) << "deck B never played at " << ratio << " showing " << shown << " BPM";

  const std::string started = call("toggle_recording", "{}");
  const std::string started_prefix = R"({"ok":"Recording started: )";
  ASSERT_TRUE(started.starts_with(started_prefix)) << started;
  const fs::path wav = started.substr(started_prefix.size(), started.size() - started_prefix.size() - 2);
  // The take is the render's own output: so many seconds of frames, however the clock kept up.
  uint32_t rate = 0;
  ASSERT_TRUE(test::wait_for([&] { return (rate = read_wav24(wav).rate) > 0; }, 10s));
  const auto take_bytes = static_cast<uintmax_t>(44 + pair.seconds * rate * 6);
  ASSERT_TRUE(test::wait_for([&] { std::error_code ec; return fs::file_size(wav, ec) >= take_bytes; }, 180s));
  EXPECT_TRUE(call("toggle_recording", "{}").starts_with(R"({"ok":"Saved mix recording: )"));
  WavRecorder::wait_all_finished();

  const Channels take = read_wav24(wav);
  const std::vector<double> a = kick_onsets(take.left, take.rate);
  const std::vector<double> b = kick_onsets(take.right, take.rate);
  // Every beat of the master has a kick on both channels.
  const auto beats = static_cast<size_t>(pair.seconds * pair.a_bpm / 60.0);
  ASSERT_GE(a.size(), beats - 4);
  ASSERT_GE(b.size(), beats - 4);
  double worst = 0.0;
  double worst_at = 0.0;
  double sum = 0.0;
  for (const double t : b) {
    const auto next = std::lower_bound(a.begin(), a.end(), t);
    double nearest = 1e9;
    if (next != a.end()) nearest = std::min(nearest, std::abs(*next - t));
    if (next != a.begin()) nearest = std::min(nearest, std::abs(*std::prev(next) - t));
    sum += nearest;
    if (nearest > worst) {
      worst = nearest;
      worst_at = t;
    }
  }
  std::printf("kicks: %zu on deck A, %zu on deck B; offset %.2f ms on average, %.2f ms at most (at %.1f s)\n",
              a.size(), b.size(), sum / static_cast<double>(b.size()) * 1000.0, worst * 1000.0, worst_at);
  EXPECT_LE(worst * 1000.0, 5.0) << "at " << worst_at << " s of the take";
}

TEST_F(TempoSyncBridgeTest, SyncedLoopsAt124And128BpmKeepTheirKicksTogetherFor60Seconds) {
  play_synced({.a_bpm = 124.0, .b_bpm = 128.0, .seconds = 60.0});
}

TEST_F(TempoSyncBridgeTest, A140BpmTrackReadAt70SyncsTo130AtTheirRatio) {
  play_synced({.a_bpm = 130.0, .b_bpm = 140.0, .b_read_bpm = 70.0});
}

TEST_F(TempoSyncBridgeTest, A174BpmTrackReadAt87SyncsTo124AtTheirRatio) {
  play_synced({.a_bpm = 124.0, .b_bpm = 174.0, .b_read_bpm = 87.0, .range = 0.5});
}

}  // namespace
}  // namespace qv

