// `load_track_to_deck` through the command table: gates in their order, booth lock, the load
// command with its gain and generation, the waveform file, the deck's record and the errors.
#include <gtest/gtest.h>

#include <fstream>

#include "app/background_analysis.h"
#include "app/commands/engine_command.h"
#include "app/deck_loading.h"
#include "app/deck_loading_stems.h"
#include "audio/deck/deck_telemetry.h"
#include "common/sha256.h"
#include "library/track_import.h"
#include "load_fixture.h"
#include "music_synth.h"
#include "stems/stem_cache.h"

namespace qv {
namespace {

using test::LoadFixture;

json::Value parsed(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? std::move(v).value() : json::Value();
}

std::string field(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  if (!v) return "<absent>";
  if (v->is_string()) return v->as_string();
  if (v->is_integer()) return std::to_string(v->as_u64());
  return "<other>";
}

const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_F(LoadFixture, GatesAnswerInTheirOrderDeckIndexFirst) {
  EXPECT_EQ(load(4, 1), "error: Invalid deck index");
  EXPECT_EQ(load(0, 1), "error: Audio engine is still initializing");
  start_engine();
  EXPECT_EQ(load(4, 1), "error: Invalid deck index");
  EXPECT_EQ(load(3, 1), "error: Track library is still initializing");
  ASSERT_TRUE(state().track_library.set(library));
  EXPECT_EQ(load(3, 1), "error: Stems 2.0 manager is still initializing");
  fill_stems_slot();
  EXPECT_EQ(load(3, 1), "error: Query returned no rows");
  // Arguments are read before any gate.
  EXPECT_EQ(answer_text(command_table(), "load_track_to_deck", R"({"deck":9})"),
            "error: invalid args `trackId` for command `load_track_to_deck`: command load_track_to_deck missing "
            "required key trackId");
}

TEST_F(LoadFixture, BoothLockRefusesOnlyAPlayingDeck) {
  fill_slots();
  add_track(1, write_tone("a.wav", 1.0), kHash);
  params().set_global(GlobalParam::BoothLockEnabled, 1.0f);
  params().set_deck(1, DeckParam::Play, 1.0f);
  EXPECT_EQ(load(1, 1),
            "error: Booth Lock Active: Deck B is playing live. Pause Deck B or unlock Booth Lock before loading.");
  EXPECT_EQ(params().deck(1, DeckParam::Play), 1.0f);
  EXPECT_EQ(field(parsed(load(2, 1)), "id"), "1");  // paused deck under booth lock
  params().set_global(GlobalParam::BoothLockEnabled, 0.0f);
  EXPECT_EQ(field(parsed(load(1, 1)), "id"), "1");  // playing deck without booth lock
  EXPECT_EQ(params().deck(1, DeckParam::Play), 0.0f);
  EXPECT_EQ(format_booth_lock_refusal(3),
            "Booth Lock Active: Deck D is playing live. Pause Deck D or unlock Booth Lock before loading.");
}

TEST_F(LoadFixture, ALoadSendsTheTrackPausedWithItsGainAndKeepsItsRecord) {
  fill_slots();
  // With a grid and a length the track holds its analysis: no analysis the load starts rewrites
  // the waveform path checked below.
  add_track(7, write_tone("a.wav", 2.0), kHash, ", autogain_db, grid_anchors_json, duration_sec",
            ", -6.0, '[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":120.0}]', 2.0");
  params().set_deck(0, DeckParam::Play, 1.0f);

  const json::Value answer = parsed(load(0, 7));
  EXPECT_EQ(field(answer, "id"), "7");
  EXPECT_EQ(field(answer, "title"), "Title");
  EXPECT_EQ(params().deck(0, DeckParam::Play), 0.0f);

  ASSERT_TRUE(test::wait_for([&] { return !taken_of_kind(RezoreCommandKind::LoadTrack).empty(); },
                             std::chrono::seconds(30)));
  const RezoreCommand sent = taken_of_kind(RezoreCommandKind::LoadTrack).at(0);
  EXPECT_EQ(sent.deck(), 0u);
  EXPECT_EQ(sent.load_generation(), 1u);
  EXPECT_NEAR(sent.value, 0.501187f, 1e-6f);  // 10^(-6/20)

  {
    std::lock_guard lock(state().deck_tracks.mutex);
    ASSERT_TRUE(state().deck_tracks.tracks[0].has_value());
    EXPECT_EQ(state().deck_tracks.tracks[0]->id, 7);
    EXPECT_EQ(state().deck_tracks.tracks[0]->waveform_cache_path, field(answer, "waveform_cache_path"));
    EXPECT_FALSE(state().deck_tracks.tracks[1].has_value());
  }

  // From the next buffer the deck holds the track, paused, with its length.
  const TelemetryBytes snapshot = fresh_telemetry();
  const size_t deck0 = kSnapshotHeaderBytes;
  const auto flags = test::snapshot_field<uint32_t>(snapshot, deck0 + deck_snapshot::kFlags);
  EXPECT_NE(flags & kDeckTrackLoaded, 0u);
  EXPECT_EQ(flags & kDeckPlaying, 0u);
  EXPECT_EQ(test::snapshot_field<uint64_t>(snapshot, deck0 + deck_snapshot::kTotalFrames), 88200u);
}

// A track loaded right after a quick import plays on placeholders (no grid, unity gain); its
// analysis jumps the queue, and when it lands the deck takes its grid and gain and its record
// the analysed one (a quiet track no longer plays 9.5 dB down, nor shows 120 BPM).
TEST_F(LoadFixture, ATrackLoadedBeforeItsAnalysisGoesFirstAndTakesItWhenItLands) {
  fill_slots();
  std::vector<std::filesystem::path> files;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    files.push_back(dir.path() / name);
    test::LoopRecipe quiet = test::steady_loop(126.0, 20.0);
    Ref<DecodedAudio> loop = test::synth_loop(quiet);
    for (float& x : loop->left) x *= 0.1f;
    for (float& x : loop->right) x *= 0.1f;
    ASSERT_TRUE(test::write_wav16(files.back(), *loop));
  }
  PathImportResult imported = library_import_paths(*library, files);
  ASSERT_EQ(imported.jobs.size(), 3u);
  const int64_t a = imported.jobs[0].track_id, b = imported.jobs[1].track_id, c = imported.jobs[2].track_id;

  // The worker holds track a while its governor is set; b and c wait behind it.
  auto hold_a = std::make_shared<std::atomic<uint8_t>>(1);
  auto hold_rest = std::make_shared<std::atomic<uint8_t>>(1);
  ASSERT_TRUE(queue_background_analysis(app_, hold_a, library, {imported.jobs[0]}));
  ASSERT_TRUE(test::wait_for([] { return queued_background_analysis().empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(queue_background_analysis(app_, hold_rest, library, {imported.jobs[1], imported.jobs[2]}));
  EXPECT_EQ(queued_background_analysis(), (std::vector<int64_t>{b, c}));

  const json::Value loaded = parsed(load(0, c));
  EXPECT_EQ(field(loaded, "id"), std::to_string(c));
  EXPECT_EQ(field(loaded, "grid_anchors_json"), "[]");
  EXPECT_EQ(queued_background_analysis(), (std::vector<int64_t>{c, b}));
  const std::vector<RezoreCommand> loads = [&] {
    EXPECT_TRUE(test::wait_for([&] { return !taken_of_kind(RezoreCommandKind::LoadTrack).empty(); }, kRenderWait));
    return taken_of_kind(RezoreCommandKind::LoadTrack);
  }();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].value, 1.0f);  // the placeholder's 0 dB

  hold_a->store(0);
  hold_rest->store(0);
  ASSERT_TRUE(test::wait_for([&] { return !taken_of_kind(RezoreCommandKind::TrackAnalysis).empty(); },
                             std::chrono::seconds(60)));
  const RezoreCommand landed = taken_of_kind(RezoreCommandKind::TrackAnalysis)[0];
  EXPECT_EQ(landed.deck(), 0u);
  EXPECT_EQ(landed.load_generation(), loads[0].load_generation());
  const double autogain_db = std::stod(scalar("SELECT autogain_db FROM tracks WHERE id=" + std::to_string(c)));
  EXPECT_GT(autogain_db, 9.0);  // a quiet track
  EXPECT_NEAR(landed.value, std::pow(10.0, autogain_db / 20.0), 1e-4);
  {
    std::lock_guard lock(state().deck_tracks.mutex);
    const std::optional<TrackRecord>& held = state().deck_tracks.tracks[0];
    ASSERT_TRUE(held);
    EXPECT_NEAR(held->bpm, 126.0, 0.02);
    EXPECT_EQ(held->autogain_db, static_cast<float>(autogain_db));
  }
  // The pages hear of it when the deck took it, before the batch ends.
  EXPECT_TRUE(test::wait_for([&] { return event_count(kLibraryUpdatedEvent) >= 1; }, std::chrono::seconds(30)));
  EXPECT_TRUE(test::wait_for([&] { return scalar("SELECT COUNT(*) FROM tracks WHERE grid_anchors_json <> '[]'") == "3"; },
                             std::chrono::seconds(60)));
  EXPECT_EQ(taken_of_kind(RezoreCommandKind::TrackAnalysis).size(), 1u) << "only the deck's track is handed on";
  (void)a;
}

TEST_F(LoadFixture, EachLoadOfADeckCarriesTheNextGeneration) {
  fill_slots();
  add_track(1, write_tone("a.wav", 0.5), kHash);
  for (uint64_t deck : {2, 2, 3, 2}) ASSERT_EQ(field(parsed(load(deck, 1)), "id"), "1");
  ASSERT_TRUE(test::wait_for([&] { return taken_of_kind(RezoreCommandKind::LoadTrack).size() == 4; },
                             std::chrono::seconds(30)));
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  for (const RezoreCommand& c : taken_of_kind(RezoreCommandKind::LoadTrack)) seen.emplace_back(c.deck(), c.load_generation());
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint32_t>>{{2, 1}, {2, 2}, {3, 1}, {2, 3}}));
  EXPECT_EQ(current_load_generation(state(), 2), 3u);
}

TEST_F(LoadFixture, AMissingWaveformFileIsRebuiltUnderTheTracksName) {
  fill_slots();
  const std::filesystem::path kept = dir.path() / "kept.qvwf";
  std::ofstream(kept) << "QVWF and more";
  std::filesystem::create_directories(dir.path() / "a-folder.qvwf");
  const std::string evil_hash = "../../../outside";
  // id, stored waveform path, stored hash -> the path the load answers
  struct Case {
    int64_t id;
    std::string stored;
    std::string hash;
    std::string expected;
  };
  const std::filesystem::path wf = library->waveform_dir();
  const std::string evil_key = sha256_hex(evil_hash).value();
  const std::vector<Case> cases = {
      {1, (dir.path() / "deleted.qvwf").string(), kHash, (wf / ("track_1_" + kHash.substr(0, 24) + ".qvwf")).string()},
      {2, "", kHash, (wf / ("track_2_" + kHash.substr(0, 24) + ".qvwf")).string()},
      {3, kept.string(), kHash, kept.string()},
      {4, (dir.path() / "a-folder.qvwf").string(), kHash, (wf / ("track_4_" + kHash.substr(0, 24) + ".qvwf")).string()},
      {5, "", "abc", (wf / "track_5_abc.qvwf").string()},
      {6, "", evil_hash, (wf / ("track_6_" + evil_key.substr(0, 24) + ".qvwf")).string()},
  };
  for (const Case& c : cases) {
    // file_path is unique per track. Each holds its analysis, so that no background analysis
    // the load would start writes its own waveform path while the test reads the load's.
    add_track(c.id, write_tone(std::to_string(c.id) + ".wav", 0.2), c.hash,
              ", waveform_cache_path, grid_anchors_json, duration_sec",
              ", '" + c.stored + R"(', '[{"sample_frame":0,"beat_index":0,"bpm":120.0}]', 0.2)");
    const json::Value answer = parsed(load(0, c.id));
    EXPECT_EQ(field(answer, "waveform_cache_path"), c.expected) << c.id;
    EXPECT_EQ(scalar("SELECT waveform_cache_path FROM tracks WHERE id = " + std::to_string(c.id)), c.expected) << c.id;
    EXPECT_TRUE(std::filesystem::is_regular_file(c.expected)) << c.id;
  }
  // The kept file was not rewritten.
  EXPECT_EQ(std::filesystem::file_size(kept), 13u);
  // Nothing was written outside the waveform folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "outside"));
}

TEST_F(LoadFixture, FailedLoadsAnswerTheirErrorAndLeaveTheDeckAlone) {
  fill_slots();
  add_track(1, dir.path() / "missing.wav", kHash);
  const std::string missing = load(0, 1);
  EXPECT_TRUE(missing.starts_with("error: Failed to open audio file: ")) << missing;
  EXPECT_EQ(load(0, 99), "error: Query returned no rows");

  // A full ring: the deck is already paused, the record and generation stay as they were.
  add_track(2, write_tone("b.wav", 0.5), kHash);
  hold_the_ring();
  size_t pushed = 0;
  const RezoreCommand marker = deck_command(RezoreCommandKind::ExitLoop, 0);
  while (rezore_send_command(*engine_, marker).ok() && pushed <= RezoreCommandRing::kCapacity) ++pushed;
  params().set_deck(0, DeckParam::Play, 1.0f);
  EXPECT_EQ(load(0, 2), "error: Audio engine command ring buffer full");
  EXPECT_EQ(params().deck(0, DeckParam::Play), 0.0f);
  EXPECT_EQ(current_load_generation(state(), 0), 0u);
  std::lock_guard lock(state().deck_tracks.mutex);
  EXPECT_FALSE(state().deck_tracks.tracks[0].has_value());
}

Ref<DecodedAudio> test_audio() {
  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->left.assign(22050, 0.1f);
  audio->right.assign(22050, 0.1f);
  audio->frames = 22050;
  return audio;
}

TEST_F(LoadFixture, StemsAreSeparatedCachedAndAttachedAfterTheAnswer) {
  fill_slots();
  const std::filesystem::path file = write_tone("a.wav", 2.0);
  add_track(1, file, kHash);
  ASSERT_EQ(field(parsed(load(0, 1)), "stem_cache_path"), "");
  ASSERT_TRUE(test::wait_for([&] { return (test::deck_flags(fresh_telemetry(), 0) & kDeckStemsReady) != 0; },
                             std::chrono::seconds(30)));
  const std::filesystem::path cache = stems->stems_dir() / (kHash + ".qvstem");
  EXPECT_EQ(scalar("SELECT stem_cache_path FROM tracks WHERE id = 1"), cache.string());
  EXPECT_EQ(std::filesystem::file_size(cache), 17u + 20u * 88200u);
  const std::vector<RezoreCommand> attached = taken_of_kind(RezoreCommandKind::AttachStems);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].target, 0u);
  EXPECT_EQ(attached[0].payload_b, 1u);  // the generation of its LoadTrack
}

TEST_F(LoadFixture, AReadableStemCacheIsAttachedWithoutSeparating) {
  fill_slots();
  // A cache file of the track's own length at a path of the row's choosing.
  Ref<StemSet> set = make_ref<StemSet>();
  set->frames = 22050;
  for (StemChannelPair& stem : set->stems) {
    stem.halves.assign(2 * 22050, 0x3400);  // 0.25 as a half
    stem.frames = 22050;
  }
  const std::filesystem::path own = dir.path() / "own.qvstem";
  ASSERT_TRUE(write_stem_cache(own, *set).ok());
  add_track(1, write_tone("a.wav", 0.5), kHash, ", stem_cache_path", ", '" + own.string() + "'");
  EXPECT_EQ(field(parsed(load(1, 1)), "stem_cache_path"), own.string());
  ASSERT_TRUE(test::wait_for([&] { return taken_of_kind(RezoreCommandKind::AttachStems).size() == 1; },
                             std::chrono::seconds(30)));
  EXPECT_EQ(taken_of_kind(RezoreCommandKind::AttachStems)[0].target, 1u);
  // Nothing was separated: no cache file under the track's digest, and the row kept its path.
  EXPECT_FALSE(std::filesystem::exists(stems->stems_dir() / (kHash + ".qvstem")));
  EXPECT_EQ(scalar("SELECT stem_cache_path FROM tracks WHERE id = 1"), own.string());
}

TEST_F(LoadFixture, AQuickSecondLoadKeepsTheFirstTracksStemsOffTheDeck) {
  fill_slots();
  add_track(1, write_tone("long.wav", 90.0), std::string(64, 'a'));
  add_track(2, write_tone("short.wav", 1.0, 220.0), std::string(64, 'b'));
  // The same track on another deck has a thread of its own.
  ASSERT_EQ(field(parsed(load(3, 2)), "id"), "2");
  ASSERT_EQ(field(parsed(load(0, 1)), "id"), "1");
  ASSERT_EQ(field(parsed(load(0, 2)), "id"), "2");

  const auto deck_ready = [&](size_t deck) { return (test::deck_flags(fresh_telemetry(), deck) & kDeckStemsReady) != 0; };
  ASSERT_TRUE(test::wait_for([&] { return deck_ready(0) && deck_ready(3); }, std::chrono::seconds(30)));
  // Once both stem threads of deck 0 have ended, look at everything that reached the render.
  ASSERT_TRUE(test::wait_for([&] { return test::threads_named("qv-stem-deck-0") == 0; }, std::chrono::seconds(30)));
  fresh_telemetry();
  bool second_loaded = false;
  for (const RezoreCommand& c : test::taken_commands().copy()) {
    if (c.command_kind() == RezoreCommandKind::LoadTrack && c.deck() == 0 && c.load_generation() == 2) {
      second_loaded = true;
    }
    if (second_loaded && c.command_kind() == RezoreCommandKind::AttachStems && c.target == 0) {
      EXPECT_EQ(c.payload_b, 2u) << "stems of the first track reached the deck after the second load";
    }
  }
  EXPECT_TRUE(second_loaded);
  EXPECT_TRUE(deck_ready(0));
  std::vector<uint64_t> decks;
  for (const RezoreCommand& c : taken_of_kind(RezoreCommandKind::AttachStems)) decks.push_back(c.target);
  EXPECT_EQ(std::count(decks.begin(), decks.end(), 3u), 1);
}

TEST_F(LoadFixture, AStemThreadWhoseLoadWasOvertakenGivesUpBeforeSeparating) {
  fill_slots();
  add_track(1, write_tone("a.wav", 0.5), kHash);
  ASSERT_EQ(field(parsed(load(2, 1)), "id"), "1");
  ASSERT_EQ(field(parsed(load(2, 1)), "id"), "1");
  ASSERT_TRUE(test::wait_for([&] { return test::threads_named("qv-stem-deck-2") == 0; }, std::chrono::seconds(30)));
  std::filesystem::remove(stems->stems_dir() / (kHash + ".qvstem"));
  fresh_telemetry();  // the render has taken what the threads sent
  const size_t attached = taken_of_kind(RezoreCommandKind::AttachStems).size();

  // The thread of the first load, run again: the deck now holds generation 2.
  StemLoad stale{2, 1, 1, "", kHash, test_audio(), engine_, stems, library, app_.state()};
  stem_loader_thread(stale);
  fresh_telemetry();
  EXPECT_FALSE(std::filesystem::exists(stems->stems_dir() / (kHash + ".qvstem")));
  EXPECT_EQ(taken_of_kind(RezoreCommandKind::AttachStems).size(), attached);
}

}  // namespace
}  // namespace qv
