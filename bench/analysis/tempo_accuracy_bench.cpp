// Tempo and first-beat accuracy over the labelled genre sets (every genre, long intros, loud
// masters clipped softly or flat, and tracks without a beat, whose tempo is none) with every drum pattern of
// each genre, each track written as a 16-bit WAV and decoded as a user's file would be: per
// group, the share read within ±0.02 BPM (a track without a beat: read without a tempo), the
// octave errors (half, double, two thirds or three halves of the tempo) and the other errors,
// each named, and how far the grid's first beat lies from the nearest beat of the track (the
// median and the worst, in ms, over the tracks with a beat); beside them what `aubio tempo`
// (aubio-tools) reports for the same files; and at each line's end how many first beats lie on
// a bar's first beat, where the bar numbers start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/audio_decoder.h"
#include "analysis/beatgrid.h"
#include "bench_files.h"
#include "genre_sets.h"

namespace qv::bench {
namespace {

bool aubio_available() { return std::system("command -v aubio >/dev/null 2>&1") == 0; }

// `aubio tempo FILE` prints the track's tempo as "120.12 bpm"; NaN when nothing is read.
double aubio_tempo(const std::filesystem::path& path) {
  FILE* pipe = popen(("aubio tempo " + quoted(path) + " 2>/dev/null").c_str(), "r");
  double bpm = std::nan("");
  if (!pipe) return bpm;
  std::array<char, 256> line{};
  if (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) std::sscanf(line.data(), "%lf", &bpm);
  pclose(pipe);
  return bpm;
}

enum class Verdict { Exact, Octave, Other };

Verdict verdict_of(double detected, double truth) {
  if (std::fabs(detected - truth) <= 0.02 + 1e-9) return Verdict::Exact;
  if (truth == 0.0 || detected == 0.0) return Verdict::Other;
  for (const double ratio : {0.5, 2.0, 2.0 / 3.0, 1.5}) {
    if (std::fabs(detected - truth * ratio) <= 0.01 * truth * ratio) return Verdict::Octave;
  }
  return Verdict::Other;
}

struct Tally {
  int tracks = 0, exact = 0, octave = 0, other = 0, peer_exact = 0;
  std::string misses;
  std::vector<double> beat_errors_ms;
  std::string beats_off;  // tracks whose first beat lies further from a beat than a DJ accepts
  int on_bar_one = 0;     // tracks whose first beat lies within 20 ms of a bar's first beat
};

// How far `first_beat_s` lies from the nearest beat of a track at `bpm` whose beats start at
// 0 (intros last whole bars), in ms.
double beat_error_ms(double first_beat_s, double bpm) {
  const double beat_s = 60.0 / bpm;
  const double off = std::fmod(first_beat_s, beat_s);
  return 1e3 * std::min(off, beat_s - off);
}

// The same from the nearest first beat of a bar (bars run from where the drums come in, an
// intro's bars of four before them; a waltz's holds three beats).
double bar_one_error_ms(double first_beat_s, const GenreRecipe& recipe) {
  const double bar_s = 60.0 / recipe.bpm * (recipe.genre == Genre::Waltz ? 3.0 : 4.0);
  return 1e3 * std::abs(std::remainder(first_beat_s - test::first_kick_seconds(recipe), bar_s));
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double worst_of(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

void BM_TempoAccuracy(benchmark::State& state) {
  const bool with_aubio = aubio_available();
  // Every pattern of every genre.
  std::vector<LabelledRecipe> set = tempo_set(0);
  for (const int variant : {1, 2}) {
    for (LabelledRecipe& more : tempo_set(variant)) set.push_back(std::move(more));
  }
  for (LabelledRecipe& more : further_tempo_set()) set.push_back(std::move(more));
  std::vector<double> ours(set.size(), 0.0);
  std::vector<double> first_beat_s(set.size(), 0.0);
  std::vector<double> peer(set.size(), std::nan(""));
  std::vector<std::string> failures(set.size());
  for (auto _ : state) {
    for_each_parallel(set.size(), [&](size_t i) {
      const auto path = scratch_folder() / ("tempo_" + std::to_string(i) + ".wav");
      if (!write_wav16(path, *test::synth_genre_track(set[i].recipe))) {
        failures[i] = "could not write the track";
        return;
      }
      Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
      if (!decoded) {
        failures[i] = decoded.error();
        return;
      }
      const BeatAnalysis beats = detect_beatgrid(**decoded);
      ours[i] = beats.bpm;
      first_beat_s[i] = static_cast<double>(beats.first_beat_frame) / (*decoded)->sample_rate;
      if (with_aubio) peer[i] = aubio_tempo(path);
      std::filesystem::remove(path);
    });
  }
  for (const std::string& failure : failures) {
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }

  std::map<std::string, Tally> groups;
  std::vector<std::string> order;
  Tally all;
  for (size_t i = 0; i < set.size(); ++i) {
    const double truth = set[i].recipe.bpm;
    if (!groups.contains(set[i].group)) order.push_back(set[i].group);
    Tally& g = groups[set[i].group];
    const Verdict v = verdict_of(ours[i], truth);
    // A hop where the kick marks every beat, two where the grid must follow snares or swing.
    const bool has_beat = truth > 0.0;
    const double beat_error = has_beat ? beat_error_ms(first_beat_s[i], truth) : 0.0;
    if (beat_error > (test::kick_on_every_beat(set[i].recipe) ? 10.0 : 20.0)) {
      char off[64];
      std::snprintf(off, sizeof off, " %.2f(%.0f ms)", truth, beat_error);
      g.beats_off += off;
    }
    for (Tally* t : {&g, &all}) {
      ++t->tracks;
      t->exact += v == Verdict::Exact;
      t->octave += v == Verdict::Octave;
      t->other += v == Verdict::Other;
      t->peer_exact += has_beat ? std::fabs(peer[i] - truth) <= 0.5 : !(peer[i] > 0.0);
      if (has_beat) t->beat_errors_ms.push_back(beat_error);
      t->on_bar_one += has_beat && bar_one_error_ms(first_beat_s[i], set[i].recipe) <= 20.0;
    }
    if (v != Verdict::Exact) {
      char miss[96];
      std::snprintf(miss, sizeof miss, " %.2f->%.2f%s", truth, ours[i], v == Verdict::Octave ? "(octave)" : "");
      g.misses += miss;
    }
  }
  std::printf(
      "Tempo accuracy over %zu tracks: group, within ±0.02 BPM, octave errors, other errors, first beat's distance from "
      "a beat (median / worst ms)%s\n",
      set.size(), with_aubio ? ", aubio within ±0.5 BPM" : "");
  for (const std::string& name : order) {
    const Tally& g = groups[name];
    const double beat_median = median_of(g.beat_errors_ms);
    const double beat_worst = worst_of(g.beat_errors_ms);
    std::printf("  %-12s %2d/%2d  octave %d  other %d  beat %5.1f / %5.1f", name.c_str(), g.exact, g.tracks, g.octave,
                g.other, beat_median, beat_worst);
    state.counters[name + "_beat1_median_ms"] = beat_median;
    state.counters[name + "_beat1_worst_ms"] = beat_worst;
    if (with_aubio) std::printf("  aubio %2d/%2d", g.peer_exact, g.tracks);
    std::printf("%s%s%s%s  bar one %2d/%2d\n", g.misses.empty() ? "" : "  missed:", g.misses.c_str(),
                g.beats_off.empty() ? "" : "  beat off:", g.beats_off.c_str(), g.on_bar_one, g.tracks);
    state.counters[name + "_on_bar_one"] = g.on_bar_one;
    state.counters[name + "_exact_pct"] = 100.0 * g.exact / g.tracks;
  }
  std::printf("  all          %3d/%3d (%.1f%%)  octave %d  other %d  beat %5.1f / %5.1f  bar one %3d/%3d\n", all.exact,
              all.tracks, 100.0 * all.exact / all.tracks, all.octave, all.other, median_of(all.beat_errors_ms),
              worst_of(all.beat_errors_ms), all.on_bar_one, all.tracks);
  state.counters["within_0.02_pct"] = 100.0 * all.exact / all.tracks;
  state.counters["octave_errors"] = all.octave;
  state.counters["other_errors"] = all.other;
  state.counters["aubio_within_0.5_pct"] = with_aubio ? 100.0 * all.peer_exact / all.tracks : -1.0;
}

BENCHMARK(BM_TempoAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
