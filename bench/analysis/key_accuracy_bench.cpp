// Key accuracy over the labelled genre sets: ten progressions (minor and major loops, loops that
// start away from the tonic, modal vamps), each in eight keys, under the drums of every genre
// (each genre's share of exact keys is reported too), once with triads and once with seventh
// chords and the second drum patterns; then aeolian, mixolydian and dorian vamps and a major
// loop that dwells on IV, minor keys heard only in a bass line or in sparse stabs, tracks that
// change key after 36 bars of 60, minor loops on bright saws and squares, harmonic minor, jazz's
// rootless two-five-ones, power chords, ninth chords, minor keys heard only in a gliding sub
// bass, a dorian vamp of ninth chords, house's spread minor ninth stabs over a bass line,
// harmonic minor leaning on its dominant on saws, tracks tuned off A = 440, rootless
// two-five-ones whose root only a sine sub below C2 plays, minor loops of seventh chords over
// dembow and major loops on squares (each group's exact share is reported). The key is read as
// the analysis reads it, with the bars of the track's own beat grid. Each answer counts as exact,
// a fifth off (same mode, one step round the Camelot wheel), the relative key, the parallel key,
// or other; the weighted score weighs them 1, 0.5, 0.3, 0.2 and 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/beatgrid.h"
#include "analysis/camelot_key.h"
#include "analysis/key_detector.h"
#include "genre_sets.h"

namespace qv::bench {
namespace {

enum class Match { Exact, Fifth, Relative, Parallel, Other };
constexpr const char* kMatchNames[] = {"exact", "fifth", "relative", "parallel", "other"};

Match match_of(int truth_tonic, bool truth_major, int32_t detected_index) {
  if (detected_index < 0) return Match::Other;  // no key read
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
  std::vector<LabelledRecipe> set = key_set();
  const size_t first_set = set.size();
  for (size_t i = 0; i < first_set; ++i) {
    LabelledRecipe second = set[i];
    second.recipe.variant = 1;
    second.recipe.seed += 1000;
    set.push_back(second);
  }
  for (LabelledRecipe& more : further_key_set()) set.push_back(std::move(more));
  std::vector<int32_t> detected(set.size(), 0);
  for (auto _ : state) {
    for_each_parallel(set.size(), [&](size_t i) {
      const Ref<DecodedAudio> audio = test::synth_genre_track(set[i].recipe);
      const BeatAnalysis beats = detect_beatgrid(*audio);
      detected[i] = estimate_key_index(*audio, BarClock{beats.first_beat_frame, beats.bpm});
    });
  }
  int counts[5] = {};
  int per_set[2][5] = {};
  std::map<std::string, std::string> misses;
  std::vector<std::string> genre_order;
  std::map<std::string, std::pair<int, int>> per_genre;  // exact, tracks
  std::vector<std::string> group_order;
  std::map<std::string, std::pair<int, int>> per_group;  // exact, tracks
  for (size_t i = 0; i < set.size(); ++i) {
    const GenreRecipe& r = set[i].recipe;
    const Match match = match_of(r.tonic, r.major, detected[i]);
    ++counts[static_cast<int>(match)];
    const std::string genre = test::genre_name(r.genre);
    if (!per_genre.contains(genre)) genre_order.push_back(genre);
    per_genre[genre].first += match == Match::Exact;
    ++per_genre[genre].second;
    if (!per_group.contains(set[i].group)) group_order.push_back(set[i].group);
    per_group[set[i].group].first += match == Match::Exact;
    ++per_group[set[i].group].second;
    if (i < 2 * first_set) ++per_set[i < first_set ? 0 : 1][static_cast<int>(match)];
    if (match != Match::Exact) {
      misses[set[i].group] += std::string(" ") + key_for_tonic(r.tonic, r.major).musical_key + "->" +
                              (detected[i] < 0 ? "none" : key_table_row(detected[i]).musical_key) + "(" +
                              kMatchNames[static_cast<int>(match)] +
                              ", " + test::genre_name(r.genre) + (r.variant == 1 ? ", sevenths" : "") + ")";
    }
  }
  const auto weighted = [](const int* c, double n) { return (c[0] * 1.0 + c[1] * 0.5 + c[2] * 0.3 + c[3] * 0.2) / n; };
  const double score = weighted(counts, static_cast<double>(set.size()));
  state.counters["tracks"] = static_cast<double>(set.size());
  for (int m = 0; m < 5; ++m) state.counters[kMatchNames[m]] = counts[m];
  state.counters["exact_pct"] = 100.0 * counts[0] / static_cast<double>(set.size());
  state.counters["weighted_score"] = score;
  std::printf("Key accuracy, %zu tracks: exact %d (%.1f%%), fifth %d, relative %d, parallel %d, other %d; weighted score %.3f\n",
              set.size(), counts[0], 100.0 * counts[0] / static_cast<double>(set.size()), counts[1], counts[2], counts[3],
              counts[4], score);
  for (int s = 0; s < 2; ++s) {
    std::printf("  %s: exact %d of %zu, weighted %.3f\n", s == 0 ? "triads      " : "seventh chords", per_set[s][0],
                first_set, weighted(per_set[s], static_cast<double>(first_set)));
  }
  std::printf("  exact per genre:");
  for (const std::string& genre : genre_order) {
    const auto [exact, tracks] = per_genre[genre];
    std::printf(" %s %d/%d", genre.c_str(), exact, tracks);
    state.counters[genre + "_exact_pct"] = 100.0 * exact / tracks;
  }
  std::printf("\n  exact per group:");
  for (const std::string& group : group_order) {
    const auto [exact, tracks] = per_group[group];
    std::printf(" %s %d/%d;", group.c_str(), exact, tracks);
    state.counters[group + "_exact_pct"] = 100.0 * exact / tracks;
  }
  std::printf("\n");
  for (const auto& [group, missed] : misses) std::printf("  missed in %s:%s\n", group.c_str(), missed.c_str());
}

BENCHMARK(BM_KeyAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
