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
using test::Harmony;
using test::Timbre;
using test::Voicing;
using test::LabelledProgression;
using test::labelled_progressions;

// A labelled track: its recipe and the name of its group in the report.
struct LabelledRecipe {
  std::string group;
  GenreRecipe recipe;
};

// A track of two minutes with a breakdown, in the key and progression its seed picks.
inline GenreRecipe two_minutes_of(Genre genre, double bpm, uint64_t seed) {
  static const std::vector<LabelledProgression> progressions = labelled_progressions();
  GenreRecipe r;
  r.genre = genre;
  r.bpm = bpm;
  r.seconds = 120.0;
  r.breakdown_bars = 8;
  r.seed = seed;
  const LabelledProgression& p = progressions[seed % progressions.size()];
  r.tonic = static_cast<int>(seed * 7 % 12);
  r.major = p.major;
  r.progression = p.chords;
  r.bars_per_chord = p.bars_per_chord;
  return r;
}

// Tracks of two minutes: every genre over its tempo range, non-integer tempos among them, and
// long beatless intros before house, trance, drum & bass and jungle; `variant` 1 takes each
// genre's second drum pattern and brighter kit. `variant` 2 plays the four-on-the-floor genres
// and dubstep once more on the first kit (techno with its rim on the "a" of the first beat),
// then drum & bass rollers, drum & bass and jungle with a dark snare over a reese bass,
// syncopated swung hip-hop, loud soft-clipped masters, drum & bass's second pattern with a
// dark snare under its open hats on the off-beats, and masters clipped flat at six times their
// peak (house, techno, drum & bass, hip-hop, garage and breakbeat, whose bass on the off-beats
// then strikes as hard as its kicks).
inline std::vector<LabelledRecipe> tempo_set(int variant = 0) {
  std::vector<LabelledRecipe> set;
  uint64_t seed = 100 + static_cast<uint64_t>(variant) * 1000;
  double clip_drive = 0.0;
  bool reese = false;
  bool dark_snare = false;
  bool hard_clip = false;
  const auto add = [&](const char* group, Genre genre, double bpm, int intro_bars = 0, bool amen = false) {
    GenreRecipe r = two_minutes_of(genre, bpm, ++seed);
    r.variant = variant;
    r.clip_drive = clip_drive;
    r.hard_clip = hard_clip;
    r.reese = reese;
    r.dark_snare = dark_snare;
    r.intro_bars = intro_bars;
    r.amen = amen;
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
    variant = 0;
    reese = false;
    clip_drive = 6.0;
    hard_clip = true;
    add("hard clipped", Genre::House, 124.0);
    add("hard clipped", Genre::Techno, 130.0);
    add("hard clipped", Genre::DrumAndBass, 172.0);
    add("hard clipped", Genre::HipHop, 92.0);
    add("hard clipped", Genre::Garage, 132.0);
    add("hard clipped", Genre::Breakbeat, 130.0);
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

// Tracks of two minutes beyond the first sets, each style in several mixes (tempo, swing from
// the seed, level, a clipped master, hiss, an intro, a breakdown): boom bap from 85 to 100 with a
// dark low-passed snare under swung hats (straight, syncopated, and a looped sample with a vinyl's
// crackle), hip step over a wobble bass, schaffel's quarter-note kick under triplets (three
// patterns, the last with the bass on every triplet the kick leaves), big beat and breaks with
// the kick a 16th off the beat under loud rims; tracks without a beat (digital silence, pink
// noise at three levels, held tones), whose tempo is 0: nothing to measure; and metal whose
// guitar accents every third 8th over a double kick, salsa's anticipated bass under the clave
// with no kick, a waltz in three, bossa nova's clave and anticipated bass, a samba of
// percussion alone accenting each beat's last 16th, and salsa played by a band's percussion
// (the bell on every beat, the conga's tumbao, the guiro) over the same clave and bass; then
// bossa nova as played (no kick on the beat, the bass and a soft foot anticipating 3 and 1, the
// guitar comping off the beat), a samba whose pandeiro thumb strikes each beat's last 16th ahead
// of the surdos, and a long kick whose sub swells in, under a look-ahead limiter that drives the
// master to about -6 LUFS; that samba below 95 BPM, quiet under hiss or loud and clipped after
// an intro; then a swung jazz combo from 112 to 192 and cumbia from 86 to 108; and metal from
// 160 to 180 in every mix, its double kick on every 16th.
inline std::vector<LabelledRecipe> further_tempo_set() {
  std::vector<LabelledRecipe> set;
  uint64_t seed = 5000;
  const auto add = [&](const char* group, Genre genre, double bpm, int variant, int mix) {
    GenreRecipe r = two_minutes_of(genre, bpm, ++seed);
    r.variant = variant;
    r.humanize_ms = genre == Genre::BoomBap ? 4.0 : 0.0;
    // Mixes in turn: as made; quiet with hiss; an intro of pads and a loud clipped master; hot.
    switch (mix % 4) {
      case 1: r.level = 0.3; r.hiss = 0.03; break;
      case 2: r.intro_bars = 8; r.clip_drive = 3.0; break;
      case 3: r.level = 0.98; r.breakdown_bars = 0; break;
      default: break;
    }
    if (genre == Genre::BoomBap && variant == 2) r.hiss = 0.05;  // the loop's record
    set.push_back({group, r});
  };
  int mix = 0;
  for (const double bpm : {85.0, 88.0, 90.0, 93.0, 95.0, 98.0, 100.0}) add("boom bap", Genre::BoomBap, bpm, 0, mix++);
  for (const double bpm : {86.0, 88.0, 91.0, 94.0, 97.0}) add("boom bap", Genre::BoomBap, bpm, 1, mix++);
  for (const double bpm : {87.0, 90.0, 95.0, 99.0}) add("boom bap", Genre::BoomBap, bpm, 2, mix++);
  for (const double bpm : {85.0, 88.0, 90.0, 92.0, 95.0}) add("hip step", Genre::HipStep, bpm, 0, mix++);
  for (const double bpm : {86.0, 89.0, 90.0, 94.0}) add("hip step", Genre::HipStep, bpm, 1, mix++);
  for (const double bpm : {124.0, 126.0, 128.0, 130.0}) add("schaffel", Genre::Schaffel, bpm, 0, mix++);
  for (const double bpm : {125.0, 128.0, 131.0}) add("schaffel", Genre::Schaffel, bpm, 1, mix++);
  for (const double bpm : {124.0, 126.0, 128.0, 130.0, 132.0}) add("schaffel", Genre::Schaffel, bpm, 2, mix++);
  for (const double bpm : {100.0, 104.0, 106.0, 108.0, 112.0}) add("big beat", Genre::BigBeat, bpm, 0, mix++);
  for (const double bpm : {102.0, 106.0, 110.0, 128.0, 132.0, 136.0}) add("big beat", Genre::BigBeat, bpm, 1, mix++);
  for (const double bpm : {104.0, 128.0, 134.0}) add("big beat", Genre::BigBeat, bpm, 2, mix++);
  const auto beatless = [&](Genre genre, double seconds, double level, int variant) {
    add("no beat", genre, 0.0, variant, 0);
    set.back().recipe.seconds = seconds;
    set.back().recipe.level = level;
    set.back().recipe.breakdown_bars = 0;
  };
  beatless(Genre::Silence, 60.0, 0.0, 0);
  beatless(Genre::Silence, 120.0, 0.0, 0);
  for (const double level : {0.9, 0.2, 0.02}) beatless(Genre::PinkNoise, 60.0, level, 0);
  beatless(Genre::HeldTone, 60.0, 0.8, 0);
  beatless(Genre::HeldTone, 90.0, 0.3, 1);
  beatless(Genre::HeldTone, 45.0, 0.9, 0);
  for (const double bpm : {176.0, 180.0, 184.0}) add("metal", Genre::Metal, bpm, 0, mix++);
  for (const double bpm : {172.0, 176.0, 180.0}) add("salsa", Genre::Salsa, bpm, 0, mix++);
  for (const double bpm : {168.0, 180.0}) add("waltz", Genre::Waltz, bpm, 0, mix++);
  for (const double bpm : {128.0, 134.0, 140.0}) add("bossa nova", Genre::BossaNova, bpm, 0, mix++);
  for (const double bpm : {100.0, 104.0}) add("samba", Genre::Samba, bpm, 0, mix++);
  for (const double bpm : {172.0, 176.0, 180.0}) add("salsa band", Genre::Salsa, bpm, 1, mix++);
  for (const double bpm : {126.0, 130.0, 134.0, 138.0, 142.0}) add("bossa played", Genre::BossaNova, bpm, 1, mix++);
  for (const double bpm : {96.0, 100.0, 104.0, 108.0}) add("samba surdos", Genre::Samba, bpm, 1, mix++);
  const auto limited = [&](Genre genre, double bpm, int variant) {
    add("limited kick", genre, bpm, variant, 0);
    set.back().recipe.swelling_kick = true;
    set.back().recipe.limiter_drive = 8.0;
  };
  limited(Genre::House, 126.0, 0);
  limited(Genre::Techno, 132.0, 0);
  limited(Genre::Techno, 140.0, 1);
  limited(Genre::Trance, 138.0, 0);
  limited(Genre::House, 124.0, 1);
  struct InAMix {
    double bpm;
    int mix;
  };
  for (const InAMix t : {InAMix{88.0, 2}, InAMix{91.0, 1}, InAMix{92.0, 2}, InAMix{94.0, 2}}) {
    add("samba slow", Genre::Samba, t.bpm, 1, t.mix);
  }
  for (const double bpm : {112.0, 132.0, 150.0, 168.0, 184.0, 192.0}) add("jazz", Genre::Jazz, bpm, 0, mix++);
  for (const double bpm : {86.0, 92.0, 96.0, 100.0, 104.0, 108.0}) add("cumbia", Genre::Cumbia, bpm, 0, mix++);
  for (const double bpm : {160.0, 164.0, 168.0, 170.0, 172.0, 176.0, 180.0}) add("metal mixes", Genre::Metal, bpm, 0, mix++);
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

// Harmony beyond the first set, under the drums of every genre in turn, the newer ones among
// them: the modal progressions (aeolian vamps ending on their tonic, a major loop that dwells on
// IV, mixolydian and dorian vamps) in six keys each; minor keys heard only in a bass line, and
// only in sparse stabs, ten tracks each; eight tracks in one key for 36 bars, then in another
// for 24 (a step or a fifth away, up or down), labelled by the key that holds longer; and the
// sounds and voicings that mislead a chroma, eight to ten tracks each: minor loops whose pads,
// lead and bass are bright saws or squares, harmonic minor (its dominant major), rootless
// two-five-ones, power chords, ninth chords, and minor loops heard only in a gliding sub bass;
// then seventh chords over dembow, whose bass rings into each next bar, I-IV-I-V on squares,
// jazz's rootless voicings and cumbia's minor keys on saws and squares.
inline std::vector<LabelledRecipe> further_key_set() {
  std::vector<LabelledRecipe> set;
  struct GenreTempo {
    Genre genre;
    double bpm;
  };
  const GenreTempo genres[] = {
      {Genre::BoomBap, 90.0},  {Genre::House, 124.0},    {Genre::HipStep, 88.0},  {Genre::Techno, 130.0},
      {Genre::Schaffel, 128.0}, {Genre::DrumAndBass, 172.0}, {Genre::BigBeat, 106.0}, {Genre::Afro, 118.0},
      {Genre::HipHop, 94.0},   {Genre::Garage, 132.0},   {Genre::Trance, 138.0},  {Genre::Rock, 110.0},
  };
  uint64_t seed = 9000;
  size_t track = 0;
  const auto add = [&](const std::string& group, const LabelledProgression& p, int tonic, Harmony harmony) {
    const GenreTempo& g = genres[track++ % std::size(genres)];
    GenreRecipe r;
    r.genre = g.genre;
    r.bpm = g.bpm;
    r.seconds = 90.0;
    r.intro_bars = track % 3 == 0 ? 8 : 0;
    r.breakdown_bars = 8;
    r.tonic = tonic;
    r.major = p.major;
    r.progression = p.chords;
    r.bars_per_chord = p.bars_per_chord;
    r.harmony = harmony;
    r.humanize_ms = g.genre == Genre::BoomBap ? 4.0 : 0.0;
    r.seed = ++seed;
    set.push_back({group, r});
  };
  for (const LabelledProgression& p : test::modal_progressions()) {
    for (int k = 0; k < 6; ++k) add(p.name, p, static_cast<int>((seed * 5 + static_cast<uint64_t>(k) * 7) % 12), Harmony::Pads);
  }
  std::vector<LabelledProgression> minor;
  for (const LabelledProgression& p : labelled_progressions()) {
    if (!p.major) minor.push_back(p);
  }
  for (int k = 0; k < 10; ++k) add("bass only minor", minor[static_cast<size_t>(k) % minor.size()], (k * 7 + 3) % 12, Harmony::BassOnly);
  for (int k = 0; k < 10; ++k) add("sparse minor", minor[static_cast<size_t>(k) % minor.size()], (k * 5 + 1) % 12, Harmony::Stabs);
  const std::vector<LabelledProgression> all = labelled_progressions();
  const int moves[] = {2, -2, 7, -5, 2, 5, -2, 1};
  for (int k = 0; k < 8; ++k) {
    add("36 + 24 bars", all[static_cast<size_t>(k) % all.size()], (k * 5 + 4) % 12, Harmony::Pads);
    GenreRecipe& r = set.back().recipe;
    r.change_bar = 36;
    r.second_tonic = ((r.tonic + moves[k]) % 12 + 12) % 12;
    r.intro_bars = 0;
    r.seconds = 60 * test::bar_seconds(r);
  }
  // The sounds and voicings that mislead a chroma, each group's tonics spread over the octave.
  const auto sounded = [&](const std::string& group, const LabelledProgression& p, int tonic, Timbre timbre,
                           Voicing voicing, Harmony harmony = Harmony::Pads) {
    add(group, p, tonic, harmony);
    set.back().recipe.timbre = timbre;
    set.back().recipe.voicing = voicing;
  };
  const auto timbre_of = [](int k) { return k % 2 == 0 ? Timbre::Saw : Timbre::Square; };
  for (int k = 0; k < 10; ++k) {
    sounded("synth minor", minor[static_cast<size_t>(k) % minor.size()], (k * 5 + 3) % 12, timbre_of(k), Voicing::Triads);
  }
  const std::vector<LabelledProgression> harmonic = test::harmonic_progressions();
  for (int k = 0; k < 9; ++k) {
    sounded("harmonic minor", harmonic[static_cast<size_t>(k) % 3], (k * 7 + 2) % 12, k % 3 == 0 ? Timbre::Saw : Timbre::Soft,
            Voicing::Triads);
  }
  for (int k = 0; k < 8; ++k) {
    sounded("rootless", harmonic[3 + static_cast<size_t>(k) % 2], (k * 5 + 1) % 12, Timbre::Soft, Voicing::Rootless);
  }
  for (int k = 0; k < 8; ++k) {
    sounded("power chords", minor[static_cast<size_t>(k) % minor.size()], (k * 7 + 4) % 12, timbre_of(k), Voicing::Power);
  }
  const LabelledProgression dorian = test::modal_progressions()[7];
  for (int k = 0; k < 8; ++k) {
    sounded("ninths", k % 2 == 0 ? dorian : minor[static_cast<size_t>(k) % minor.size()], (k * 5 + 6) % 12,
            k % 4 == 1 ? Timbre::Saw : Timbre::Soft, Voicing::Ninths);
  }
  for (int k = 0; k < 8; ++k) {
    sounded("sub glide", minor[static_cast<size_t>(k) % minor.size()], (k * 7 + 8) % 12, Timbre::Soft, Voicing::Triads,
            Harmony::SubGlide);
  }
  // A dorian vamp of ninth chords, i9 to IV9, two bars each.
  const LabelledProgression dorian_vamp = labelled_progressions()[8];
  for (int k = 0; k < 6; ++k) {
    sounded("dorian ninth vamp", dorian_vamp, (k * 5 + 2) % 12, k % 2 == 0 ? Timbre::Saw : Timbre::Soft, Voicing::Ninths);
  }
  // House grooves of minor ninth chords struck as spread stabs over the bass.
  for (int k = 0; k < 6; ++k) {
    sounded("house ninth stabs", minor[static_cast<size_t>(k) % minor.size()], (k * 7 + 5) % 12,
            k % 2 == 0 ? Timbre::Soft : Timbre::Saw, Voicing::SpreadNinths, Harmony::StabsOverBass);
    set.back().recipe.genre = Genre::House;
    set.back().recipe.bpm = 120.0 + k;
  }
  // Harmonic minor that leans on its dominant, i-V-i-V and i-iv-V-V, on saws.
  for (int k = 0; k < 6; ++k) {
    sounded("harmonic minor on saws", harmonic[5 + static_cast<size_t>(k) % 2], (k * 5 + 9) % 12, Timbre::Saw,
            Voicing::Triads);
  }
  // Records not tuned to A = 440: mastered at 432, 435 or 445 Hz, pitched ±2 % by their
  // producer (35 cents), or nearly half a semitone off, on saws, squares and soft pads, in
  // stabs on saws and in a bass line alone.
  const double references[] = {432.0, 445.0, 448.8, 431.2, 435.0, 452.0, 428.0, 443.0, 437.0, 450.5};
  for (int k = 0; k < 10; ++k) {
    sounded("detuned", all[static_cast<size_t>(k) % all.size()], (k * 7 + 5) % 12, k % 3 == 0 ? Timbre::Soft : timbre_of(k),
            Voicing::Triads);
    set.back().recipe.reference_hz = references[k];
  }
  sounded("detuned", minor[1], 9, Timbre::Saw, Voicing::Triads, Harmony::Stabs);
  set.back().recipe.reference_hz = 446.0;
  sounded("detuned", minor[3], 2, Timbre::Soft, Voicing::Triads, Harmony::BassOnly);
  set.back().recipe.reference_hz = 434.0;
  // Rootless two-five-ones over hip-hop's and dubstep's sine sub, in keys whose tonic the sub
  // plays below C2: the chords leave the root to it alone.
  for (int k = 0; k < 8; ++k) {
    sounded("rootless over a sub", harmonic[3 + static_cast<size_t>(k) % 2], 6 + (k * 5) % 6, Timbre::Soft,
            Voicing::Rootless);
    const bool hip_hop = (k / 2) % 2 == 0;
    set.back().recipe.genre = hip_hop ? Genre::HipHop : Genre::Dubstep;
    set.back().recipe.bpm = hip_hop ? 92.0 + k : 140.0;
  }
  // Minor loops of seventh chords over dembow, whose bass rings into the next bar's downbeat.
  for (int k = 0; k < 6; ++k) {
    sounded("dembow sevenths", all[0], (k * 5 + 2) % 12, Timbre::Soft, Voicing::Triads);
    set.back().recipe.genre = Genre::Reggaeton;
    set.back().recipe.bpm = 92.0 + 2.0 * k;
    set.back().recipe.variant = 1;
  }
  // Major loops on squares under hip-hop, I-IV-I-V.
  for (int k = 0; k < 6; ++k) {
    sounded("I-IV-I-V on squares", all[7], (k * 7 + 6) % 12, Timbre::Square, Voicing::Triads);
    set.back().recipe.genre = Genre::HipHop;
    set.back().recipe.bpm = 94.0;
  }
  // A jazz combo, swung, its piano comping rootless voicings over a walking bass: two-five-ones
  // in major and minor and the major turnaround I-vi-ii-V, from 120 to 190 BPM.
  const LabelledProgression turnaround{"I-vi-ii-V", true, {test::chords::I, test::chords::vi, test::chords::ii, test::chords::V}, 1};
  const LabelledProgression jazz_progressions[] = {harmonic[3], harmonic[4], turnaround};
  for (int k = 0; k < 6; ++k) {
    sounded("jazz", jazz_progressions[k % 3], (k * 7 + 3) % 12, Timbre::Soft, Voicing::Rootless);
    set.back().recipe.genre = Genre::Jazz;
    set.back().recipe.bpm = 120.0 + 14.0 * k;
    set.back().recipe.humanize_ms = 5.0;
  }
  // Cumbia in minor keys, its chords and lead on an accordion-like saw or square.
  const LabelledProgression cumbia_progressions[] = {minor[1], harmonic[0], minor[3]};
  for (int k = 0; k < 6; ++k) {
    sounded("cumbia", cumbia_progressions[k % 3], (k * 5 + 6) % 12, timbre_of(k), Voicing::Triads);
    set.back().recipe.genre = Genre::Cumbia;
    set.back().recipe.bpm = 86.0 + 4.0 * k;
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
