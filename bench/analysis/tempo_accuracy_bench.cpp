// Tempo accuracy over the labelled genre set (house, techno, trance, dubstep, drum & bass,
// breakbeat, hip-hop, long intros) with both drum patterns of each genre, each track written as
// a 16-bit WAV and decoded as a user's file would be: per group, the share read within ±0.02 BPM, the octave errors (half, double,
// two thirds or three halves of the tempo) and the other errors, each named; beside them what
// `aubio tempo` (aubio-tools) reports for the same files.
#include <benchmark/benchmark.h>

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
  for (const double ratio : {0.5, 2.0, 2.0 / 3.0, 1.5}) {
    if (std::fabs(detected - truth * ratio) <= 0.01 * truth * ratio) return Verdict::Octave;
  }
  return Verdict::Other;
}

struct Tally {
  int tracks = 0, exact = 0, octave = 0, other = 0, peer_exact = 0;
  std::string misses;
};

void BM_TempoAccuracy(benchmark::State& state) {
  const bool with_aubio = aubio_available();
  // Both patterns of every genre: 112 tracks.
  std::vector<LabelledRecipe> set = tempo_set(0);
  for (LabelledRecipe& second : tempo_set(1)) set.push_back(std::move(second));
  std::vector<double> ours(set.size(), 0.0);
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
      ours[i] = detect_beatgrid(**decoded).bpm;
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
    for (Tally* t : {&g, &all}) {
      ++t->tracks;
      t->exact += v == Verdict::Exact;
      t->octave += v == Verdict::Octave;
      t->other += v == Verdict::Other;
      t->peer_exact += std::fabs(peer[i] - truth) <= 0.5;
    }
    if (v != Verdict::Exact) {
      char miss[96];
      std::snprintf(miss, sizeof miss, " %.2f->%.2f%s", truth, ours[i], v == Verdict::Octave ? "(octave)" : "");
      g.misses += miss;
    }
  }
  std::printf("Tempo accuracy over %zu tracks: group, within ±0.02 BPM, octave errors, other errors%s\n", set.size(),
              with_aubio ? ", aubio within ±0.5 BPM" : "");
  for (const std::string& name : order) {
    const Tally& g = groups[name];
    std::printf("  %-11s %2d/%2d  octave %d  other %d", name.c_str(), g.exact, g.tracks, g.octave, g.other);
    if (with_aubio) std::printf("  aubio %2d/%2d", g.peer_exact, g.tracks);
    std::printf("%s%s\n", g.misses.empty() ? "" : "  missed:", g.misses.c_str());
    state.counters[name + "_exact_pct"] = 100.0 * g.exact / g.tracks;
  }
  std::printf("  all         %2d/%2d (%.1f%%)  octave %d  other %d\n", all.exact, all.tracks,
              100.0 * all.exact / all.tracks, all.octave, all.other);
  state.counters["within_0.02_pct"] = 100.0 * all.exact / all.tracks;
  state.counters["octave_errors"] = all.octave;
  state.counters["other_errors"] = all.other;
  state.counters["aubio_within_0.5_pct"] = with_aubio ? 100.0 * all.peer_exact / all.tracks : -1.0;
}

BENCHMARK(BM_TempoAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
