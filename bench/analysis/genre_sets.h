// The labelled sets of the accuracy benchmarks: tracks of every genre a DJ plays, at tempos
// across each genre's range, in all 24 keys, with intros, breakdowns, swing and breakbeats; and
// a helper that runs a job per track on every core.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "genre_synth.h"

namespace qv::bench {

using test::Genre;
using test::GenreRecipe;
using test::LabelledProgression;
using test::labelled_progressions;

// A labelled track: its recipe and the name of its group in the report.
struct LabelledRecipe {
  std::string group;
  GenreRecipe recipe;
};

// Tracks of two minutes: every genre over its tempo range, non-integer tempos among them, and
// long beatless intros before house, trance, drum & bass and jungle; `variant` 1 takes each
// genre's second drum pattern and brighter kit. `variant` 2 plays the four-on-the-floor genres
// and dubstep once more on the first kit (techno with its rim on the "a" of the first beat),
// then drum & bass rollers, drum & bass and jungle with a dark snare over a reese bass,
// syncopated swung hip-hop, loud soft-clipped masters and drum & bass's second pattern with a
// dark snare under its open hats on the off-beats.
inline std::vector<LabelledRecipe> tempo_set(int variant = 0) {
  std::vector<LabelledRecipe> set;
  const std::vector<LabelledProgression> progressions = labelled_progressions();
  uint64_t seed = 100 + static_cast<uint64_t>(variant) * 1000;
  double clip_drive = 0.0;
  bool reese = false;
  bool dark_snare = false;
  const auto add = [&](const char* group, Genre genre, double bpm, int intro_bars = 0, bool amen = false) {
    GenreRecipe r;
    r.variant = variant;
    r.clip_drive = clip_drive;
    r.reese = reese;
    r.dark_snare = dark_snare;
    r.genre = genre;
    r.bpm = bpm;
    r.seconds = 120.0;
    r.intro_bars = intro_bars;
    r.breakdown_bars = 8;
    r.amen = amen;
    r.seed = ++seed;
    const LabelledProgression& p = progressions[seed % progressions.size()];
    r.tonic = static_cast<int>(seed * 7 % 12);
    r.major = p.major;
    r.progression = p.chords;
    r.bars_per_chord = p.bars_per_chord;
    if (genre == Genre::HipHop) r.humanize_ms = 4.0;
    set.push_back({group, r});
  };
  for (const double bpm : {118.0, 120.0, 122.0, 124.0, 125.0, 126.0, 127.37, 128.0}) add("house", Genre::House, bpm);
  for (const double bpm : {128.0, 130.0, 132.0, 135.0, 137.5, 140.0}) add("techno", Genre::Techno, bpm);
  for (const double bpm : {130.0, 132.0, 134.0, 136.0, 138.0, 140.0}) add("trance", Genre::Trance, bpm);
  for (const double bpm : {138.0, 140.0, 142.0, 145.0, 150.0}) add("dubstep", Genre::Dubstep, bpm);
  if (variant == 2) {
    for (const double bpm : {160.0, 165.0, 170.0, 174.0, 178.0}) add("d&b roller", Genre::DrumAndBass, bpm);
    for (const double bpm : {84.0, 86.0, 88.0, 90.0, 92.0}) add("hip-hop sync", Genre::HipHop, bpm);
    reese = true;
    for (const double bpm : {162.0, 168.0, 172.0, 176.0, 180.0}) add("d&b roller", Genre::DrumAndBass, bpm);
    variant = 0;
    dark_snare = true;
    for (const double bpm : {160.0, 164.0, 168.0, 172.0, 176.0}) add("d&b dark", Genre::DrumAndBass, bpm);
    for (const double bpm : {162.0, 166.0, 170.0, 174.0, 178.0}) add("d&b dark", Genre::Jungle, bpm);
    add("d&b dark", Genre::DrumAndBass, 163.0, 0, true);
    dark_snare = false;
    reese = false;
    clip_drive = 4.0;
    variant = 2;
    for (const double bpm : {126.0, 130.0, 134.0}) add("clipped", Genre::Techno, bpm);
    variant = 0;
    add("clipped", Genre::House, 124.0);
    add("clipped", Genre::Reggaeton, 96.0);
    add("clipped", Genre::Afro, 120.0);
    add("clipped", Genre::Disco, 122.0);
    add("clipped", Genre::DrumAndBass, 172.0);
    add("clipped", Genre::Jungle, 168.0);
    clip_drive = 0.0;
    variant = 1;
    dark_snare = true;
    for (const double bpm : {161.0, 165.0, 169.5}) add("d&b hats", Genre::DrumAndBass, bpm);
    reese = true;
    for (const double bpm : {172.0, 175.0, 179.0}) add("d&b hats", Genre::DrumAndBass, bpm);
    return set;
  }
  for (const double bpm : {170.0, 172.0, 173.5, 174.0, 175.0, 176.0}) add("drum&bass", Genre::DrumAndBass, bpm);
  for (const double bpm : {160.0, 163.0, 165.0, 167.5, 169.0}) add("drum&bass", Genre::DrumAndBass, bpm);
  for (const double bpm : {161.0, 166.0}) add("breaks", Genre::DrumAndBass, bpm, 0, true);
  for (const double bpm : {170.0, 172.0, 174.0, 175.0}) add("breaks", Genre::DrumAndBass, bpm, 0, true);
  for (const double bpm : {120.0, 126.0, 128.0, 130.0, 132.0, 135.0}) add("breaks", Genre::Breakbeat, bpm);
  for (const double bpm : {80.0, 85.0, 88.0, 90.0, 92.0, 93.5, 95.0, 98.0}) add("hip-hop", Genre::HipHop, bpm);
  add("long intro", Genre::House, 124.0, 16);
  add("long intro", Genre::Trance, 138.0, 16);
  add("long intro", Genre::Trance, 136.0, 18);
  add("long intro", Genre::DrumAndBass, 174.0, 20);
  add("long intro", Genre::DrumAndBass, 172.0, 16, true);
  add("long intro", Genre::Techno, 132.0, 16);
  add("long intro", Genre::HipHop, 90.0, 12);
  for (const double bpm : {90.0, 94.0, 96.0, 98.0, 100.0}) add("reggaeton", Genre::Reggaeton, bpm);
  for (const double bpm : {105.0, 110.0, 118.0, 120.0, 122.0, 124.0}) add("afro", Genre::Afro, bpm);
  for (const double bpm : {155.0, 158.0, 160.0, 162.0}) add("footwork", Genre::Footwork, bpm);
  for (const double bpm : {112.0, 116.0, 120.0, 124.0, 128.0}) add("disco", Genre::Disco, bpm);
  for (const double bpm : {128.0, 130.0, 132.0, 134.0, 136.0, 138.0}) add("garage", Genre::Garage, bpm);
  for (const double bpm : {160.0, 165.0, 168.0}) add("jungle", Genre::Jungle, bpm);
  reese = true;
  for (const double bpm : {170.0, 172.0, 175.0}) add("jungle", Genre::Jungle, bpm);
  add("long intro", Genre::Jungle, 170.0, 16);
  add("long intro", Genre::DrumAndBass, 165.0, 16);
  reese = false;
  for (const double bpm : {96.0, 104.0, 112.0, 120.0, 128.0, 140.0}) add("rock", Genre::Rock, bpm);
  return set;
}

// 80 tracks of 90 s with drums: each progression in eight keys, over the fourteen genres in
// turn, each genre at tempos across its range.
inline std::vector<LabelledRecipe> key_set() {
  std::vector<LabelledRecipe> set;
  const std::vector<LabelledProgression> progressions = labelled_progressions();
  struct GenreTempos {
    Genre genre;
    std::vector<double> bpm;
  };
  const GenreTempos genres[] = {
      {Genre::House, {122.0, 124.0, 126.0}},   {Genre::Techno, {128.0, 132.0, 136.0}},
      {Genre::Trance, {136.0, 138.0, 140.0}},  {Genre::Dubstep, {140.0, 142.0}},
      {Genre::DrumAndBass, {160.0, 165.0, 170.0, 174.0}}, {Genre::Breakbeat, {128.0, 132.0}},
      {Genre::HipHop, {85.0, 90.0, 95.0}},     {Genre::Reggaeton, {92.0, 96.0, 100.0}},
      {Genre::Afro, {110.0, 120.0, 124.0}},    {Genre::Footwork, {158.0, 160.0}},
      {Genre::Disco, {116.0, 120.0, 124.0}},   {Genre::Garage, {130.0, 134.0}},
      {Genre::Jungle, {160.0, 165.0, 170.0}},  {Genre::Rock, {100.0, 120.0, 132.0}},
  };
  uint64_t seed = 500;
  for (size_t p = 0; p < progressions.size(); ++p) {
    for (int k = 0; k < 8; ++k) {
      const size_t track = p * 8 + static_cast<size_t>(k);
      const GenreTempos& g = genres[track % std::size(genres)];
      GenreRecipe r;
      r.genre = g.genre;
      r.bpm = g.bpm[track / std::size(genres) % g.bpm.size()];
      r.seconds = 90.0;
      r.intro_bars = k % 3 == 0 ? 8 : 0;
      r.breakdown_bars = 8;
      r.tonic = static_cast<int>((p * 5 + static_cast<size_t>(k) * 7) % 12);
      r.major = progressions[p].major;
      r.progression = progressions[p].chords;
      r.bars_per_chord = progressions[p].bars_per_chord;
      r.seed = ++seed;
      set.push_back({progressions[p].name, r});
    }
  }
  return set;
}

// Runs `job(i)` for every index on all cores; the jobs write only their own results.
template <class Job>
void for_each_parallel(size_t count, Job&& job) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace qv::bench
