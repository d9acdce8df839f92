// The grid on the kick and the tempo at its own octave over rhythms beyond four-on-the-floor:
// dembow, afro 3-3-2, disco, footwork, garage, rock, syncopated hip-hop, drum & bass and jungle
// in every pattern and kit, trap, Jersey club, loud clipped masters, a drum machine's kick of a
// slow pitch sweep, boom bap and hip step, big beat and breaks with the kick off the beat,
// schaffel, bossa nova's anticipations, and a swelling kick under a loud master's limiter. One
// test case per track, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/beatgrid.h"
#include "genre_synth.h"

namespace qv {
namespace {

using test::Genre;

struct PatternCase {
  const char* name;
  Genre genre;
  double bpm;
  int variant = 0;
  bool amen = false;
  bool reese = false;
  double clip_drive = 0.0;
  int intro_bars = 0;
  bool dark_snare = false;
  bool slow_sweep_kick = false;
  double hiss = 0.0;
  bool on_the_downbeat = false;  // "1.1" on the bar's first kick, not only on a beat
  bool hard_clip = false;         // the master clipped flat at `clip_drive` times its peak
  bool swelling_kick = false;
  double limiter_drive = 0.0;  // a look-ahead limiter on the master, this many times over its ceiling
  uint64_t seed = 0;           // the mix's randomness, where one mix shows the fault; else from the tempo
  test::Voicing voicing = test::Voicing::Triads;
  test::Timbre timbre = test::Timbre::Soft;
};

// 40 s is a few dozen bars at any of these tempos: enough for the fit's hundredth of a BPM
// where the drums play from the start. After a long intro the drums play a minute, as they do
// in such tracks: 40 s of two-step read 164.02 for 164.
test::GenreRecipe pattern_recipe(const PatternCase& c) {
  test::GenreRecipe r;
  r.genre = c.genre;
  r.bpm = c.bpm;
  r.variant = c.variant;
  r.amen = c.amen;
  r.reese = c.reese;
  r.clip_drive = c.clip_drive;
  r.hard_clip = c.hard_clip;
  r.intro_bars = c.intro_bars;
  r.dark_snare = c.dark_snare;
  r.slow_sweep_kick = c.slow_sweep_kick;
  r.hiss = c.hiss;
  r.swelling_kick = c.swelling_kick;
  r.limiter_drive = c.limiter_drive;
  r.voicing = c.voicing;
  r.timbre = c.timbre;
  r.seconds = (c.intro_bars > 0 ? 60.0 : 40.0) + test::first_kick_seconds(r);
  r.seed = c.seed != 0 ? c.seed : static_cast<uint64_t>(c.bpm * 100.0) + static_cast<uint64_t>(c.variant);
  r.tonic = static_cast<int>(r.seed % 12);
  return r;
}

// How far the grid's first beat lies from the nearest beat of the track, in seconds: every
// pattern starts its bar (and its kick) on a whole beat from the track's start.
double beat_error_seconds(const BeatAnalysis& beats, const test::GenreRecipe& r) {
  const double beat_s = 60.0 / r.bpm;
  const double off = std::fmod(static_cast<double>(beats.first_beat_frame) / r.sample_rate, beat_s);
  return std::min(off, beat_s - off);
}

// How far the grid's first beat lies from the nearest downbeat of the track, in seconds: every
// pattern starts its bar on a whole bar from the track's start.
double downbeat_error_seconds(const BeatAnalysis& beats, const test::GenreRecipe& r) {
  const double bar_s = test::bar_seconds(r);
  const double off = std::fmod(static_cast<double>(beats.first_beat_frame) / r.sample_rate, bar_s);
  return std::min(off, bar_s - off);
}

// Failures name the case, not its bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class BeatPatterns : public testing::TestWithParam<PatternCase> {};

// Tempo to the hundredth in the octave a DJ counts, and "1.1" where quantised cues, loops and
// the sync snap must land: on the kick to within a hop (10 ms) where a kick marks every beat,
// within two hops where the beat is read from kicks and snares that play around it, or where
// the case asks for the bar's first kick.
TEST_P(BeatPatterns, ReadTheirTempoWithTheGridOnTheBeat) {
  const test::GenreRecipe r = pattern_recipe(GetParam());
  const BeatAnalysis beats = detect_beatgrid(*test::synth_genre_track(r));
  EXPECT_NEAR(beats.bpm, r.bpm, 0.02);
  const bool downbeat = GetParam().on_the_downbeat;
  EXPECT_LE(downbeat ? downbeat_error_seconds(beats, r) : beat_error_seconds(beats, r),
            test::kick_on_every_beat(r) && !downbeat ? 0.010 : 0.020)
      << "first beat at " << static_cast<double>(beats.first_beat_frame) / r.sample_rate << " s";
}

std::string case_name(const testing::TestParamInfo<PatternCase>& info) { return info.param.name; }

// One mix of a style where the fault shows: a loud master clipped at `clip_drive`, an intro of
// pads, and the randomness of `seed`.
PatternCase in_a_mix(PatternCase c, double clip_drive, int intro_bars, uint64_t seed) {
  c.clip_drive = clip_drive;
  c.intro_bars = intro_bars;
  c.seed = seed;
  return c;
}

// The same style with a snare of more body than noise.
PatternCase with_a_dark_snare(PatternCase c) {
  c.dark_snare = true;
  return c;
}

// The same style with its chords in another voicing, and on another synth.
PatternCase voiced(PatternCase c, test::Voicing voicing, test::Timbre timbre = test::Timbre::Soft) {
  c.voicing = voicing;
  c.timbre = timbre;
  return c;
}

// Kicks on every beat: the grid sits on them whatever rims, claps, open hats or a syncopated
// bass play around them, and the tempo is the kicks' (dembow's rims and 808 on the 3-3-2 read
// double at the slower tempos and half a beat off at the faster).
INSTANTIATE_TEST_SUITE_P(KickOnEveryBeat, BeatPatterns,
                         testing::Values(PatternCase{"DembowRims90", Genre::Reggaeton, 90.0},
                                         PatternCase{"DembowRims96", Genre::Reggaeton, 96.0},
                                         PatternCase{"DembowSnare100", Genre::Reggaeton, 100.0, 1},
                                         PatternCase{"Afro332At105", Genre::Afro, 105.0},
                                         PatternCase{"Afro332ClapsAt122", Genre::Afro, 122.0, 1},
                                         PatternCase{"DiscoOpenHats116", Genre::Disco, 116.0},
                                         PatternCase{"DiscoOpenHats124", Genre::Disco, 124.0, 1},
                                         PatternCase{"FootworkTriplets155", Genre::Footwork, 155.0},
                                         PatternCase{"FootworkTriplets160", Genre::Footwork, 160.0},
                                         PatternCase{"TechnoRimOnTheA130", Genre::Techno, 130.0, 2}),
                         case_name);

// A loud soft-clipped master flattens the kicks under everything else; they still carry the
// phase, and one rim a bar is not a backbeat.
INSTANTIATE_TEST_SUITE_P(ClippedMaster, BeatPatterns,
                         testing::Values(PatternCase{"TechnoRimOnTheA", Genre::Techno, 132.0, 2, false, false, 4.0},
                                         PatternCase{"Dembow", Genre::Reggaeton, 96.0, 0, false, false, 4.0},
                                         PatternCase{"Afro", Genre::Afro, 120.0, 0, false, false, 4.0},
                                         PatternCase{"House", Genre::House, 124.0, 1, false, false, 4.0},
                                         PatternCase{"Jungle", Genre::Jungle, 168.0, 0, false, false, 4.0}),
                         case_name);

// A master clipped flat: a breakbeat's bass on every "and" strikes as hard as its kicks and,
// read as kicks on every beat, put the grid half a beat off; four-on-the-floor keeps its kicks,
// even where ghost snares on the "and"s of 2 and 4 alternate half a beat off them.
INSTANTIATE_TEST_SUITE_P(FlatClippedMaster, BeatPatterns,
                         testing::Values(PatternCase{"BreaksDarkSnare130", Genre::Breakbeat, 130.0, 0, false, false, 6.0, 0,
                                                     true, false, 0.0, false, true},
                                         PatternCase{"TwoStepBreaks128", Genre::Breakbeat, 128.0, 1, false, false, 4.0, 0,
                                                     false, false, 0.0, false, true},
                                         PatternCase{"House", Genre::House, 124.0, 0, false, false, 6.0, 0, false, false,
                                                     0.0, false, true},
                                         PatternCase{"TechnoGhostSnares", Genre::Techno, 130.0, 0, false, false, 6.0, 0,
                                                     false, false, 0.0, false, true}),
                         case_name);

// Kicks that skip beats: the beat is where the snares' backbeat and the kicks agree, and
// syncopated kicks that land on eighths are no kicks on every beat of the double tempo.
INSTANTIATE_TEST_SUITE_P(BrokenKicks, BeatPatterns,
                         testing::Values(PatternCase{"GarageTwoStep130", Genre::Garage, 130.0},
                                         PatternCase{"GarageTwoStepRims136", Genre::Garage, 136.0, 1},
                                         PatternCase{"RockWithFills96", Genre::Rock, 96.0},
                                         PatternCase{"RockWithFills128", Genre::Rock, 128.0, 1},
                                         PatternCase{"SyncopatedSwungHipHop86", Genre::HipHop, 86.0, 2},
                                         PatternCase{"SyncopatedSwungHipHop88", Genre::HipHop, 88.0, 2},
                                         PatternCase{"FootworkRollingKicks158", Genre::Footwork, 158.0, 1},
                                         PatternCase{"FootworkRollingKicks162", Genre::Footwork, 162.0, 1},
                                         // A bright kick's clicks on the off-beats outweigh a
                                         // dark snare above 2 kHz; the snare rings longer.
                                         PatternCase{"TwoStepBreaksDarkSnare126", Genre::Breakbeat, 126.0, 1, false, false,
                                                     0.0, 0, true},
                                         // Rims on the "and"s of 2 and 4 outweigh a dark snare
                                         // between 2 and 5 kHz too; the snare still rings longer.
                                         in_a_mix(with_a_dark_snare(PatternCase{"GarageRimsDarkSnareClipped133", Genre::Garage, 133.0}),
                                                  3.0, 8, 13300),
                                         in_a_mix(with_a_dark_snare(PatternCase{"GarageRimsDarkSnareClipped135", Genre::Garage, 135.0}),
                                                  3.0, 8, 13500)),
                         case_name);

// Drum & bass and jungle from 160 to 180 in every pattern and kit: the snares on 2 and 4 of the
// labelled tempo would sit on every off-beat at half of it, and read as such.
INSTANTIATE_TEST_SUITE_P(DrumAndBassAtItsTempo, BeatPatterns,
                         testing::Values(PatternCase{"TwoStep160", Genre::DrumAndBass, 160.0},
                                         PatternCase{"TwoStep167", Genre::DrumAndBass, 167.5},
                                         PatternCase{"TwoStepBright163", Genre::DrumAndBass, 163.0, 1},
                                         PatternCase{"TwoStepBright178", Genre::DrumAndBass, 178.0, 1},
                                         PatternCase{"Amen161", Genre::DrumAndBass, 161.0, 0, true},
                                         PatternCase{"Amen175", Genre::DrumAndBass, 175.0, 0, true},
                                         PatternCase{"Roller165", Genre::DrumAndBass, 165.0, 2},
                                         PatternCase{"RollerReese180", Genre::DrumAndBass, 180.0, 2, false, true},
                                         PatternCase{"TwoStepReese170", Genre::DrumAndBass, 170.0, 0, false, true},
                                         PatternCase{"JungleGhosts160", Genre::Jungle, 160.0},
                                         PatternCase{"JungleGhostsReese170", Genre::Jungle, 170.0, 0, false, true},
                                         PatternCase{"JungleGhostsReese175", Genre::Jungle, 175.0, 0, false, true},
                                         PatternCase{"JungleSecondBreak166", Genre::Jungle, 166.0, 1},
                                         PatternCase{"JungleLongIntro172", Genre::Jungle, 172.0, 1, false, true, 0.0, 16},
                                         PatternCase{"TwoStepLongIntro164", Genre::DrumAndBass, 164.0, 0, false, false, 0.0, 16},
                                         // A dark snare's body reaches the kick band, where
                                         // it sits on every second beat of the half tempo.
                                         PatternCase{"DarkSnareReese160", Genre::DrumAndBass, 160.0, 0, false, true, 0.0, 0, true},
                                         PatternCase{"DarkSnareReese174", Genre::DrumAndBass, 174.0, 0, false, true, 0.0, 0, true},
                                         PatternCase{"AmenDarkSnare162", Genre::DrumAndBass, 162.0, 0, true, false, 0.0, 0, true},
                                         PatternCase{"JungleDarkSnareReese164", Genre::Jungle, 164.0, 0, false, true, 0.0, 0, true},
                                         // Open hats on the off-beats outweigh a dark snare
                                         // above 2 kHz, and the second kick on the "and" of 3
                                         // agrees with them as well as the first with the snare.
                                         PatternCase{"DarkSnareOpenHats161", Genre::DrumAndBass, 161.5, 1, false, false, 0.0, 0, true},
                                         PatternCase{"DarkSnareOpenHats168", Genre::DrumAndBass, 168.0, 1, false, false, 0.0, 0, true},
                                         PatternCase{"DarkSnareOpenHatsReese170", Genre::DrumAndBass, 170.0, 1, false, true, 0.0, 0, true},
                                         PatternCase{"DarkSnareOpenHats175", Genre::DrumAndBass, 175.5, 1, false, false, 0.0, 0, true},
                                         PatternCase{"DarkSnareOpenHatsReese178", Genre::DrumAndBass, 178.0, 1, false, true, 0.0, 0, true}),
                         case_name);

// Half-time drums counted at the double tempo: trap's 808s fall on the "and"s more often than
// on the beat, and only its 808 on 1 and its snare on 3 mark the beat.
INSTANTIATE_TEST_SUITE_P(HalfTime, BeatPatterns,
                         testing::Values(PatternCase{"Trap808s136", Genre::Trap, 136.0},
                                         PatternCase{"Trap808s140", Genre::Trap, 140.0},
                                         PatternCase{"Trap808s145", Genre::Trap, 145.0},
                                         PatternCase{"Trap808s150", Genre::Trap, 150.0}),
                         case_name);

// Claps of four bursts on 2 and 4 over kicks that skip beat 4: the claps alternate most 20 to
// 40 ms after they start, and the grid belongs where they start.
INSTANTIATE_TEST_SUITE_P(LongClaps, BeatPatterns,
                         testing::Values(PatternCase{"JerseyClub136", Genre::Club, 136.0},
                                         PatternCase{"JerseyClub140", Genre::Club, 140.0},
                                         PatternCase{"JerseyClub145", Genre::Club, 145.0},
                                         PatternCase{"JerseyClubLongIntro138", Genre::Club, 138.0, 0, false, false, 0.0, 16}),
                         case_name);

// Broken beats whose kicks, rims and hats pull the grid off the beat, read in the octave a DJ
// counts, with "1.1" on the bar's first kick: boom bap from 85 to 100 with a dark low-passed
// snare under swung 8th hats (a syncopated 88, a sampled loop with a vinyl's crackle at 95)
// and hip step over a wobble bass, which read double (its hats rolling swung 16ths are no bell
// on every beat of the double, even where a clipped master levels their accents); big beat
// and breaks whose kicks fall a 16th off the beat under loud rims, which put the grid on the
// second kick, and a 16th late where the rims drowned a dark snare above 2 kHz (or, at a 40 ms
// hold, chords on bright saws ringing on the one did); schaffel's triplets over its
// quarter-note kick, which read 3/2 or 3/4 of its tempo.
PatternCase on_the_downbeat(const char* name, Genre genre, double bpm, int pattern, double hiss = 0.0) {
  PatternCase c{name, genre, bpm, pattern};
  c.hiss = hiss;
  c.on_the_downbeat = true;
  return c;
}

INSTANTIATE_TEST_SUITE_P(HipHopAtItsTempo, BeatPatterns,
                         testing::Values(on_the_downbeat("BoomBap85", Genre::BoomBap, 85.0, 0),
                                         on_the_downbeat("BoomBap90", Genre::BoomBap, 90.0, 0),
                                         on_the_downbeat("BoomBap93", Genre::BoomBap, 93.0, 0),
                                         on_the_downbeat("BoomBapSyncopated88", Genre::BoomBap, 88.0, 1),
                                         on_the_downbeat("BoomBapSyncopated97", Genre::BoomBap, 97.0, 1),
                                         on_the_downbeat("BoomBapLoop95", Genre::BoomBap, 95.0, 2, 0.05),
                                         on_the_downbeat("HipStep90", Genre::HipStep, 90.0, 1),
                                         on_the_downbeat("HipStepClap88", Genre::HipStep, 88.0, 0),
                                         in_a_mix(on_the_downbeat("HipStepClippedIntro89", Genre::HipStep, 89.0, 1), 3.0, 8, 5023)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(KickOffTheBeat, BeatPatterns,
                         testing::Values(on_the_downbeat("BigBeat106", Genre::BigBeat, 106.0, 0),
                                         on_the_downbeat("BigBeatRims106", Genre::BigBeat, 106.0, 1),
                                         on_the_downbeat("BreaksRims132", Genre::BigBeat, 132.0, 1),
                                         on_the_downbeat("BreaksRims128", Genre::BigBeat, 128.0, 2),
                                         with_a_dark_snare(on_the_downbeat("BigBeatDarkSnare110", Genre::BigBeat, 110.0, 0)),
                                         with_a_dark_snare(on_the_downbeat("BigBeatRimsDarkSnare118", Genre::BigBeat, 118.0, 1)),
                                         with_a_dark_snare(on_the_downbeat("BreaksRimsDarkSnare128", Genre::BigBeat, 128.0, 2)),
                                         voiced(with_a_dark_snare(on_the_downbeat("BigBeatRimsDarkSnareSawNinths108", Genre::BigBeat, 108.0, 1)),
                                                test::Voicing::Ninths, test::Timbre::Saw),
                                         voiced(with_a_dark_snare(on_the_downbeat("BigBeatRimsDarkSnareSawRootless130", Genre::BigBeat, 130.0, 1)),
                                                test::Voicing::Rootless, test::Timbre::Saw)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Shuffle, BeatPatterns,
                         testing::Values(on_the_downbeat("Schaffel128", Genre::Schaffel, 128.0, 0),
                                         on_the_downbeat("SchaffelTripletBass124", Genre::Schaffel, 124.0, 2),
                                         on_the_downbeat("SchaffelTripletBass126", Genre::Schaffel, 126.0, 2)),
                         case_name);

// Metal's double kick on every 16th under a guitar accenting every third 8th (3-3-2): the
// kicks strike every beat of two thirds of the tempo too, and the snare on 2 and 4 keeps it.
// At half the tempo the kicks and the riff's low notes strike every beat with the snares (read
// 88 for 176), and a double kick's hit a 16th after the beat is no drum a pickup leads into
// (the grid sat a 16th late).
INSTANTIATE_TEST_SUITE_P(RiffAccents, BeatPatterns,
                         testing::Values(PatternCase{"Metal180", Genre::Metal, 180.0},
                                         in_a_mix(PatternCase{"MetalSnaresOverTheRiff176", Genre::Metal, 176.0}, 0.0, 0, 5007),
                                         PatternCase{"MetalDoubleKick172", Genre::Metal, 172.0}),
                         case_name);

// A waltz in three: its kick and bass on 1 and its chords on 2 and 3 repeat every three beats,
// and at half the tempo that bar would last one and a half beats. A 4/4 grid is kept, at the
// beat's tempo.
INSTANTIATE_TEST_SUITE_P(InThree, BeatPatterns,
                         testing::Values(PatternCase{"Waltz168", Genre::Waltz, 168.0},
                                         PatternCase{"Waltz180", Genre::Waltz, 180.0}),
                         case_name);

// Salsa without a kick drum: the bass's anticipations and the tumba's open tones fill the kick
// band on the "and"s, and the beat is where the bell strikes (the clave and congas alone, or
// the band's bongo bell, tumbao and guiro). The tumbao's first note on the beat falls on 4,
// before the bar the chords change on: "1.1" belongs on that bar's one. The band's note on 4
// can weigh more in the kick band than its anticipations, and the tempo must still be the bell's.
INSTANTIATE_TEST_SUITE_P(Clave, BeatPatterns,
                         testing::Values(PatternCase{"Salsa176", Genre::Salsa, 176.0},
                                         PatternCase{"SalsaBand178", Genre::Salsa, 178.0, 1},
                                         PatternCase{"SalsaBandBassOnTheBell176", Genre::Salsa, 176.0, 1},
                                         on_the_downbeat("SalsaTumbaoBeforeTheOne170", Genre::Salsa, 170.0, 0)),
                         case_name);

// A drum machine's kick whose pitch sweeps down into the kick band: its low energy keeps
// rising for tens of ms after its attack, and the grid belongs on the attack, to within half a
// hop, in every pattern here (each has a kick on 1). Counted where they happen, the later rises
// put it 5 to 10 ms behind.
class SlowSweepKicks : public testing::TestWithParam<PatternCase> {};

TEST_P(SlowSweepKicks, ReadTheirTempoWithTheGridOnTheKicksAttack) {
  const test::GenreRecipe r = pattern_recipe(GetParam());
  const BeatAnalysis beats = detect_beatgrid(*test::synth_genre_track(r));
  EXPECT_NEAR(beats.bpm, r.bpm, 0.02);
  EXPECT_LE(beat_error_seconds(beats, r), 0.005)
      << "first beat at " << static_cast<double>(beats.first_beat_frame) / r.sample_rate << " s";
}

PatternCase slow_sweep(const char* name, Genre genre, double bpm) {
  PatternCase c{name, genre, bpm};
  c.slow_sweep_kick = true;
  return c;
}

INSTANTIATE_TEST_SUITE_P(DrumMachineKick, SlowSweepKicks,
                         testing::Values(slow_sweep("House128", Genre::House, 128.0),
                                         slow_sweep("Techno128", Genre::Techno, 128.0),
                                         slow_sweep("Moombahton100", Genre::Moombahton, 100.0),
                                         slow_sweep("Moombahton104", Genre::Moombahton, 104.0),
                                         slow_sweep("Moombahton110", Genre::Moombahton, 110.0),
                                         slow_sweep("Tresillo112", Genre::Tresillo, 112.0),
                                         slow_sweep("Tresillo115", Genre::Tresillo, 115.0),
                                         slow_sweep("Trap150", Genre::Trap, 150.0)),
                         case_name);

// Bossa nova as played, with no kick on every beat: the bass and a soft foot anticipate 3 and 1
// under the guitar's and the clave's off-beats, which put the grid half a beat off; "1.1"
// belongs on the bass's note on 1. From 130 up it is found at half tempo, where the guitar's
// chord on the "and"s alternates with the bass like a half-time snare. Voiced as ninths, the
// chords are the loudest thing above 2 kHz on the "and"s, as a salsa's bell is on its beats, and
// the grid went onto them; but a shaker accents the 16ths beside them, where a bell's stand alone.
INSTANTIATE_TEST_SUITE_P(OffBeatAccents, BeatPatterns,
                         testing::Values(on_the_downbeat("BossaNova126", Genre::BossaNova, 126.0, 1),
                                         on_the_downbeat("BossaNova138", Genre::BossaNova, 138.0, 1),
                                         in_a_mix(on_the_downbeat("BossaNovaGuitarOnTheAnds134", Genre::BossaNova, 134.0, 1), 0.0, 0, 5080),
                                         in_a_mix(on_the_downbeat("BossaNovaGuitarOnTheAnds142", Genre::BossaNova, 142.0, 1), 0.0, 0, 5080),
                                         in_a_mix(voiced(on_the_downbeat("BossaNovaNinthsOnTheAnds139", Genre::BossaNova, 139.0, 1), test::Voicing::Ninths), 0.0, 0, 5),
                                         voiced(on_the_downbeat("BossaNovaSpreadNinthsOnTheAnds138", Genre::BossaNova, 138.0, 1), test::Voicing::SpreadNinths)),
                         case_name);

// A samba of percussion alone: the pandeiro's thumb and a surdo strike each beat's last 16th,
// louder in the kick band than the felt-mallet surdos on the beat that they lead into, which
// ring far longer. The tamborim accents the last 16th of every other beat, like a backbeat; a
// loud master flattens the surdos' first hops; under hiss only the big surdo on 2 and 4 stands
// out after its pickup. The shakers' accents on each beat's "e" and last 16th strike as evenly
// as a bell on every beat of the double (read so at 92 on a loud clipped master after an
// intro), but the 16ths between them strike nearly as hard. With no harmony to tell where bars
// start, "1.1" belongs where the samba starts, on the soft surdo and the shakers of beat 1, not
// on the big surdo on 2 that the kick band hears first.
INSTANTIATE_TEST_SUITE_P(Pickups, BeatPatterns,
                         testing::Values(on_the_downbeat("Samba98", Genre::Samba, 98.0, 0),
                                         on_the_downbeat("SambaSurdos100", Genre::Samba, 100.0, 1),
                                         on_the_downbeat("SambaSurdos96", Genre::Samba, 96.0, 1),
                                         in_a_mix(on_the_downbeat("SambaSurdosLoudMaster104", Genre::Samba, 104.0, 1), 3.0, 0, 0),
                                         on_the_downbeat("SambaSurdosUnderHiss116", Genre::Samba, 116.0, 1, 0.03),
                                         in_a_mix(on_the_downbeat("SambaSurdosClippedIntro92", Genre::Samba, 92.0, 1), 3.0, 8, 0)),
                         case_name);

// A lone snare or a fill of 16ths a beat before the drums come in, over a bass riff that does
// not tell where bars start, is a pickup: "1.1" stays on the drums' first bar (only a groove
// already playing, as the samba's above, starts the bar before its first loud low hit).
TEST(BeatPickups, APickupIntoTheDrumsLeavesBarOneOnTheirFirstBar) {
  struct Case {
    const char* name;
    Genre genre;
    double bpm;
    int hits;  // the snare's strokes, a 16th apart
  };
  const Case cases[] = {{"breakbeat after a lone snare", Genre::Breakbeat, 110.0, 1},
                        {"house after a lone snare", Genre::House, 120.0, 1},
                        {"rock after a fill", Genre::Rock, 120.0, 4},
                        {"hip-hop after a fill", Genre::HipHop, 100.0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::GenreRecipe r;
    r.genre = c.genre;
    r.bpm = c.bpm;
    r.seconds = 40.0;
    r.harmony = test::Harmony::BassOnly;
    r.seed = static_cast<uint64_t>(c.bpm * 100.0);
    const Ref<DecodedAudio> drums = test::synth_genre_track(r);
    const auto beat = static_cast<size_t>(std::lround(60.0 / r.bpm * r.sample_rate));
    std::vector<float> mono(beat, 0.0f);
    test::genre_detail::Random random(r.seed);
    for (int hit = 0; hit < c.hits; ++hit) {
      for (size_t i = 0; hit * beat / 4 + i < beat; ++i) {
        const double s = static_cast<double>(i) / r.sample_rate;
        const double snare = 0.4 * random.noise() + 0.25 * std::sin(2.0 * std::numbers::pi * 210.0 * s);
        mono[hit * beat / 4 + i] += static_cast<float>(snare * std::exp(-s * 28.0) * (hit == 0 ? 0.8 : 0.5));
      }
    }
    mono.insert(mono.end(), drums->left.begin(), drums->left.end());
    const BeatAnalysis beats = detect_beatgrid(*test::stereo_of(std::move(mono), r.sample_rate));
    EXPECT_NEAR(beats.bpm, r.bpm, 0.02);
    const double first_bar_s = static_cast<double>(beat) / r.sample_rate;
    const double first_beat_s = static_cast<double>(beats.first_beat_frame) / r.sample_rate;
    EXPECT_LE(std::abs(std::remainder(first_beat_s - first_bar_s, test::bar_seconds(r))), 0.020)
        << "first beat at " << first_beat_s << " s";
  }
}

// A long kick whose sub swells in, under a look-ahead limiter driving the master to about
// -6 LUFS: the limiter ducks the mix just before each kick and the kick band climbs for hops
// after its start; the grid belongs on the kick's start, within a hop.
PatternCase limited(const char* name, Genre genre, double bpm, int pattern) {
  PatternCase c{name, genre, bpm, pattern};
  c.swelling_kick = true;
  c.limiter_drive = 8.0;
  return c;
}

INSTANTIATE_TEST_SUITE_P(LimitedMaster, BeatPatterns,
                         testing::Values(limited("House126", Genre::House, 126.0, 0),
                                         limited("Techno140", Genre::Techno, 140.0, 1),
                                         limited("Trance138", Genre::Trance, 138.0, 0)),
                         case_name);

// A bass on every beat where the drums play lightly: jazz's walking bass under a feathered kick
// and the ride's swung 8ths (read at half tempo, where the kick is too soft to count), and
// cumbia's root and fifth under a light kick on 1 and 3 and the guiro's 8ths (read double).
INSTANTIATE_TEST_SUITE_P(BassOnEveryBeat, BeatPatterns,
                         testing::Values(PatternCase{"JazzWalkingBass164", Genre::Jazz, 164.0},
                                         PatternCase{"JazzWalkingBass184", Genre::Jazz, 184.0},
                                         PatternCase{"CumbiaBass86", Genre::Cumbia, 86.0},
                                         PatternCase{"CumbiaBass96", Genre::Cumbia, 96.0}),
                         case_name);

}  // namespace
}  // namespace qv
