// Key accuracy on a labelled set of 48 synthesised tracks, half major, all with drums: in each
// of the twelve keys a major and a minor cadence (I–IV–V–I, i–iv–V–i) and a major and a minor
// song progression (I–V–vi–IV, i–VI–VII–i). Each answer counts as exact, a fifth off (same
// mode, one step round the Camelot wheel), the relative key, the parallel key, or other, and
// the weighted score weighs them 1, 0.5, 0.3, 0.2 and 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/camelot_key.h"
#include "analysis/key_detector.h"
#include "music_synth.h"

namespace qv::bench {
namespace {

constexpr double kTrackSeconds = 45.0;

struct Labelled {
  int tonic;
  bool major;
  bool cadence;
  std::vector<test::ChordTones> chords;
};

std::vector<Labelled> labelled_set() {
  // Chords as semitones above the tonic: vi, IV, VI and VII written from the tonic up.
  const std::vector<test::ChordTones> major_song = {{0, 4, 7}, {7, 11, 14}, {9, 12, 16}, {5, 9, 12}};
  const std::vector<test::ChordTones> minor_song = {{0, 3, 7}, {8, 12, 15}, {10, 14, 17}, {0, 3, 7}};
  std::vector<Labelled> set;
  for (int tonic = 0; tonic < 12; ++tonic) {
    set.push_back({tonic, true, true, test::cadence(false)});
    set.push_back({tonic, false, true, test::cadence(true)});
    set.push_back({tonic, true, false, major_song});
    set.push_back({tonic, false, false, minor_song});
  }
  return set;
}

enum class Match { Exact, Fifth, Relative, Parallel, Other };

Match match_of(int truth_tonic, bool truth_major, int32_t detected_index) {
  const KeyTableRow& row = key_table_row(detected_index);
  const bool major = detected_index >= 12;
  const int step = ((row.tonic - truth_tonic) % 12 + 12) % 12;
  if (major == truth_major) {
    if (step == 0) return Match::Exact;
    if (step == 5 || step == 7) return Match::Fifth;
    return Match::Other;
  }
  if (step == 0) return Match::Parallel;
  // The relative minor lies a minor third below its major, the relative major a minor third above.
  if (step == (truth_major ? 9 : 3)) return Match::Relative;
  return Match::Other;
}

void BM_KeyAccuracy(benchmark::State& state) {
  const std::vector<Labelled> set = labelled_set();
  int counts[5] = {};
  int cadences_exact = 0;
  int cadences = 0;
  std::vector<std::string> misses;
  for (auto _ : state) {
    for (const Labelled& track : set) {
      const Ref<DecodedAudio> audio = test::synth_progression(track.tonic, track.chords, kTrackSeconds, true);
      const int32_t detected = estimate_key_index(*audio);
      const Match match = match_of(track.tonic, track.major, detected);
      ++counts[static_cast<int>(match)];
      if (track.cadence) {
        ++cadences;
        if (match == Match::Exact) ++cadences_exact;
      }
      if (match != Match::Exact) {
        misses.push_back(std::string(key_for_tonic(track.tonic, track.major).camelot_key) + "->" +
                         key_table_row(detected).camelot_key + (track.cadence ? "(cadence)" : "(song)"));
      }
    }
  }
  const double score =
      (counts[0] * 1.0 + counts[1] * 0.5 + counts[2] * 0.3 + counts[3] * 0.2) / static_cast<double>(set.size());
  state.counters["tracks"] = static_cast<double>(set.size());
  state.counters["exact"] = counts[0];
  state.counters["fifth"] = counts[1];
  state.counters["relative"] = counts[2];
  state.counters["parallel"] = counts[3];
  state.counters["other"] = counts[4];
  state.counters["cadences_exact"] = cadences_exact;
  state.counters["weighted_score"] = score;
  std::printf("Key accuracy, %zu tracks: exact %d, fifth %d, relative %d, parallel %d, other %d; "
              "cadences exact %d of %d; weighted score %.3f\n",
              set.size(), counts[0], counts[1], counts[2], counts[3], counts[4], cadences_exact, cadences, score);
  if (!misses.empty()) {
    std::printf("Missed (truth->detected):");
    for (const std::string& m : misses) std::printf(" %s", m.c_str());
    std::printf("\n");
  }
}

BENCHMARK(BM_KeyAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
