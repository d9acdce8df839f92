// Labelled tracks for the analysis tests and benchmarks: the drum patterns of the genres
// (four-on-the-floor house, techno, trance and disco, dembow and afro 3-3-2 with the kick on
// every beat, half-time dubstep, two-step and amen-style drum & bass, jungle breaks with ghost
// notes, two-step garage, breakbeat, swung and syncopated hip-hop, footwork triplets, live rock
// drums with fills, trap's 808s under a half-time snare, Jersey club's bouncing kicks,
// moombahton's dembow over four-on-the-floor, the kick on the tresillo, boom bap and hip step
// with a dark low-passed snare under swung hats, schaffel's quarter-note kick under triplets, big
// beat and breaks with the kick off the beat and loud rims, metal's double kick under a guitar
// accenting every third 8th, salsa's clave and anticipated bass with no kick (or a salsa band's
// bell on every beat, the conga's tumbao and the guiro over them), a waltz in three,
// bossa nova's clave over a kick with pickups, and a samba of percussion alone accenting each
// beat's last 16th; as second patterns, bossa nova as played, its bass and a soft foot
// anticipating 3 and 1 under a shaker, the clave and a nylon guitar comping off the beat, and a
// samba whose pandeiro thumb strikes each beat's last 16th ahead of felt-mallet surdos and an
// agogo; a jazz combo swung on the ride, its bass walking under a piano comping rootless chords
// off the beat, and a cumbia's guiro and congas over a light kick, its bass on root and fifth,
// the chords on the off-beats) with each genre's own kick and bass, or a drum machine's kick of a slow pitch sweep, or
// a long kick whose sub swells in, and pads and an arpeggio over a chord progression in a known
// key (soft, or on a synth's bright saws or squares; voiced as triads, power chords, rootless or
// ninth chords, held or spread as house's stabs), or the key heard only in a bass line, in sparse
// stabs (alone or over the bass line) or in a gliding sub bass, or two keys one after the other,
// with beatless intros, breakdowns, loud masters clipped softly or flat or driven into a
// look-ahead limiter, and hiss, tuned to A = 440 or another pitch; and audio without a beat:
// digital silence, pink noise, a held tone.
// Deterministic: every random choice comes from the recipe's seed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "beatless_synth.h"
#include "music_synth.h"

namespace qv::test {

enum class Genre {
  House, Techno, Trance, Dubstep, DrumAndBass, Breakbeat, HipHop,
  Reggaeton, Afro, Footwork, Disco, Garage, Jungle, Rock, Trap, Club, Moombahton, Tresillo,
  BoomBap, HipStep, Schaffel, BigBeat, Metal, Salsa, Waltz, BossaNova, Samba, Jazz, Cumbia,
  // Without a beat: the recipe's tempo and drums mean nothing.
  Silence, PinkNoise, HeldTone,
};

inline bool has_beat(Genre genre) { return genre < Genre::Silence; }

inline const char* genre_name(Genre genre) {
  switch (genre) {
    case Genre::House: return "house";
    case Genre::Techno: return "techno";
    case Genre::Trance: return "trance";
    case Genre::Dubstep: return "dubstep";
    case Genre::DrumAndBass: return "drum&bass";
    case Genre::Breakbeat: return "breakbeat";
    case Genre::HipHop: return "hip-hop";
    case Genre::Reggaeton: return "reggaeton";
    case Genre::Afro: return "afro";
    case Genre::Footwork: return "footwork";
    case Genre::Disco: return "disco";
    case Genre::Garage: return "garage";
    case Genre::Jungle: return "jungle";
    case Genre::Rock: return "rock";
    case Genre::Trap: return "trap";
    case Genre::Club: return "club";
    case Genre::Moombahton: return "moombahton";
    case Genre::Tresillo: return "tresillo";
    case Genre::BoomBap: return "boom bap";
    case Genre::HipStep: return "hip step";
    case Genre::Schaffel: return "schaffel";
    case Genre::BigBeat: return "big beat";
    case Genre::Metal: return "metal";
    case Genre::Salsa: return "salsa";
    case Genre::Waltz: return "waltz";
    case Genre::BossaNova: return "bossa nova";
    case Genre::Samba: return "samba";
    case Genre::Jazz: return "jazz";
    case Genre::Cumbia: return "cumbia";
    case Genre::Silence: return "silence";
    case Genre::PinkNoise: return "pink noise";
    case Genre::HeldTone: return "held tone";
  }
  return "?";
}

// Chords as semitones above the key's tonic.
namespace chords {
inline constexpr ChordTones i{0, 3, 7}, ii_dim{2, 5, 8}, III{3, 7, 10}, iv{5, 8, 12}, v{7, 10, 14}, V{7, 11, 14},
    VI{8, 12, 15}, VII{10, 14, 17};
inline constexpr ChordTones I{0, 4, 7}, ii{2, 5, 9}, iii{4, 7, 11}, IV{5, 9, 12}, vi{9, 12, 16}, bVII{10, 14, 17},
    IV_dorian{5, 9, 12}, ii_dorian{2, 5, 9}, v_mixolydian{7, 10, 14};
}  // namespace chords

// Progressions with the tonic and mode they are labelled in; the first four are loops that a
// minor or major dance track is built on, the rest start away from the tonic or vamp on a mode.
struct LabelledProgression {
  const char* name;
  bool major;
  std::vector<test::ChordTones> chords;
  int bars_per_chord;
};

inline std::vector<LabelledProgression> labelled_progressions() {
  return {
      {"i-VI-III-VII", false, {chords::i, chords::VI, chords::III, chords::VII}, 2},
      {"i-VII-VI-V", false, {chords::i, chords::VII, chords::VI, chords::V}, 1},
      {"I-V-vi-IV", true, {chords::I, chords::V, chords::vi, chords::IV}, 2},
      {"I-vi-IV-V", true, {chords::I, chords::vi, chords::IV, chords::V}, 1},
      {"VI-VII-i-i", false, {chords::VI, chords::VII, chords::i, chords::i}, 1},
      {"IV-V-I-I", true, {chords::IV, chords::V, chords::I, chords::I}, 1},
      {"i-iv-i-v", false, {chords::i, chords::iv, chords::i, chords::v}, 2},
      {"I-IV-I-V", true, {chords::I, chords::IV, chords::I, chords::V}, 2},
      {"i-IV dorian vamp", false, {chords::i, chords::IV_dorian}, 2},
      {"I-bVII mixolydian vamp", true, {chords::I, chords::bVII}, 2},
  };
}

// Harmony that the first set's profiles and tonic triads misread: the aeolian vamp that ends on
// its tonic, a major loop that dwells on IV, and modal vamps, labelled by their tonic as DJs
// label them (G mixolydian is G major, D dorian D minor).
inline std::vector<LabelledProgression> modal_progressions() {
  return {
      {"bVI-bVII-i aeolian", false, {chords::VI, chords::VII, chords::i}, 1},
      {"bVI-bVII-i-i aeolian", false, {chords::VI, chords::VII, chords::i, chords::i}, 2},
      {"I-IV-V-IV", true, {chords::I, chords::IV, chords::V, chords::IV}, 1},
      {"I-IV-V-IV slow", true, {chords::I, chords::IV, chords::V, chords::IV}, 2},
      {"I-bVII-IV mixolydian", true, {chords::I, chords::bVII, chords::IV, chords::I}, 1},
      {"I-v mixolydian", true, {chords::I, chords::v_mixolydian}, 2},
      {"i-ii-IV dorian", false, {chords::i, chords::ii_dorian, chords::IV_dorian, chords::i}, 1},
      {"i-IV dorian", false, {chords::i, chords::IV_dorian}, 1},
  };
}

// Minor keys whose dominant is major (harmonic minor: the raised seventh leads to the tonic),
// major and minor two-five-ones as jazz plays them, and minor loops that lean on the dominant.
inline std::vector<LabelledProgression> harmonic_progressions() {
  return {
      {"i-iv-V-i harmonic", false, {chords::i, chords::iv, chords::V, chords::i}, 1},
      {"i-VI-iv-V harmonic", false, {chords::i, chords::VI, chords::iv, chords::V}, 1},
      {"i-V harmonic vamp", false, {chords::i, chords::V}, 2},
      {"ii-V-I-I", true, {chords::ii, chords::V, chords::I, chords::I}, 1},
      {"ii-V-i-i", false, {chords::ii_dim, chords::V, chords::i, chords::i}, 1},
      {"i-V-i-V harmonic", false, {chords::i, chords::V, chords::i, chords::V}, 1},
      {"i-iv-V-V harmonic", false, {chords::i, chords::iv, chords::V, chords::V}, 1},
  };
}

// What carries the harmony: held pads with a lead and (in the four-on-the-floor genres) an
// arpeggio; or a bass line alone, walking the key's scale from each chord's root; or short
// chord stabs a few times a bar, nothing held between them; or a sub bass alone, gliding from
// note to note; or the stabs over the genre's bass line.
enum class Harmony { Pads, BassOnly, Stabs, SubGlide, StabsOverBass };

// The sound of the pads, stabs, lead and arpeggio: a soft saw of a few partials, a synth's
// bright saw (seven partials: the fifth, a major third two octaves up, sounds over every note),
// or a square (odd partials only, to the ninth).
enum class Timbre { Soft, Saw, Square };

// How the pads' chords are voiced: triads; power chords (root, fifth and octave, no third);
// rootless, as jazz pianists voice them (third, fifth, seventh and ninth, the root left to the
// bass); ninth chords (the triad with its seventh and ninth from the key's scale); or ninth
// chords spread as house's chord stabs play them (root, fifth and seventh below, the third an
// octave up and the ninth on top).
enum class Voicing { Triads, Power, Rootless, Ninths, SpreadNinths };

struct GenreRecipe {
  Genre genre = Genre::House;
  double bpm = 124.0;
  double seconds = 60.0;
  uint32_t sample_rate = 44100;
  int intro_bars = 0;      // pads and arpeggio only, before the drums come in
  int breakdown_bars = 0;  // the drums and bass drop out for these bars in the middle
  // How late the off-beat 16ths come (8ths for hip-hop), as a share of a 16th: 0 straight, 1/3
  // triplet swing. Negative takes the genre's own.
  double swing = -1.0;
  double humanize_ms = 0.0;  // random timing of each hit, ± this much
  int tonic = 9;
  bool major = false;
  std::vector<ChordTones> progression = {chords::i, chords::VI, chords::III, chords::VII};
  int bars_per_chord = 1;
  bool amen = false;  // drum & bass: a busy amen-style break instead of the two-step
  // 1: each genre's second pattern, a brighter kit and seventh chords. 2: a third pattern where
  // the genre has one (drum & bass rollers, syncopated hip-hop, techno with a rim on the "a" of
  // its first beat), on the first kit.
  int variant = 0;
  bool reese = false;  // drum & bass and jungle: a detuned, slowly moving reese bass
  bool dark_snare = false;  // a snare of more body than noise
  // A loud master: the mix driven this hard into a soft clipper (tanh) before its peak is set;
  // 0 leaves it clean. At 4 the kicks' tops are flattened and every hit is about as loud.
  double clip_drive = 0.0;
  bool hard_clip = false;  // the master clipped flat (a limiter's brick wall) rather than softly
  // A drum machine's kick in place of the genre's: its pitch falls from 200 Hz, above the kick
  // band, to 45 Hz with a time constant of 36 ms, and a saturating output stage holds its level
  // up as its envelope decays, so its low energy keeps rising for tens of ms after its attack.
  // One voice: each hit cuts the last one's tail.
  bool slow_sweep_kick = false;
  bool melody = true;  // a lead line over the scale, passing notes among the chord tones
  Harmony harmony = Harmony::Pads;
  Timbre timbre = Timbre::Soft;
  Voicing voicing = Voicing::Triads;
  // A second key from bar `change_bar` on (the same mode and progression); −1 keeps one key.
  int second_tonic = -1;
  int change_bar = 0;
  // Hiss under the track (pink noise, peak relative to the track's before it is added), and on
  // the boom bap loop a vinyl's crackle.
  double hiss = 0.0;
  double level = 0.9;  // peak of the finished track
  uint64_t seed = 1;
  // The pitch of A4 every pitched sound is tuned to: records are mastered at 432 or 445, or
  // pitched a few per cent by their producer. The drums keep their own sound.
  double reference_hz = 440.0;
  // A long, loud kick whose body swells in over some 15 ms (a layered kick's sub under a soft
  // transient), as modern loud club masters carry it.
  bool swelling_kick = false;
  // A look-ahead limiter on the master: the mix driven this many times over its ceiling (0: none).
  // Its gain falls over the 5 ms before each peak and recovers over some 60 ms, so a loud kick
  // ducks whatever plays before and with its attack and its onset smears.
  double limiter_drive = 0.0;
};

// Audio without a beat: `genre` Silence, PinkNoise or HeldTone (`variant` 1 a sine, else a soft
// saw, on the recipe's tonic), its peak at `level`.
inline GenreRecipe beatless_recipe(Genre genre, double level, int variant = 0, double seconds = 30.0) {
  GenreRecipe r;
  r.genre = genre;
  r.level = level;
  r.variant = variant;
  r.seconds = seconds;
  return r;
}

// Whether the recipe's kick sounds on every beat (four-on-the-floor, dembow, moombahton, afro,
// disco, the first footwork pattern): its grid belongs on the kicks to within a hop.
inline bool kick_on_every_beat(const GenreRecipe& r) {
  switch (r.genre) {
    case Genre::House:
    case Genre::Techno:
    case Genre::Trance:
    case Genre::Reggaeton:
    case Genre::Afro:
    case Genre::Disco:
    case Genre::Moombahton:
    case Genre::Schaffel:
    case Genre::Metal:
    case Genre::Samba:
      return true;
    case Genre::BossaNova:  // the second pattern's foot plays 1 and 3 softly, with their anticipations
      return r.variant != 1;
    case Genre::Footwork:
      return r.variant != 1;
    default:
      return false;
  }
}

namespace genre_detail {

// splitmix64: a seedable generator for noise and every random choice of a track.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next_u64() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  float noise() { return static_cast<float>(between(-1.0, 1.0)); }

 private:
  uint64_t state_;
};

// Steps of a 16th ('X' accent, 'x' normal, 'o' ghost, '.' rest), or of a triplet 8th where
// `steps_per_beat` is 3. A pattern of 32 16ths spans two bars.
struct DrumPattern {
  std::string_view kick, snare, clap, hat, open_hat, rim = "";
  int steps_per_beat = 4;
  // Latin percussion: a higher surdo (or a pandeiro's thumb) and an agogo bell.
  std::string_view low_drum = "", bell = "";
  std::string_view ride = "";  // a jazz drummer's ride cymbal
};

inline float step_velocity(std::string_view pattern, uint64_t step) {
  if (pattern.empty()) return 0.0f;
  switch (pattern[step % pattern.size()]) {
    case 'X': return 1.0f;
    case 'x': return 0.75f;
    case 'o': return 0.3f;
    default: return 0.0f;
  }
}

// The genres added for rhythms beyond the first seven: patterns 0 and 1 (and 2 where given).
inline DrumPattern further_pattern_of(const GenreRecipe& r) {
  const bool second = r.variant == 1;
  switch (r.genre) {
    case Genre::Reggaeton:  // dembow: the 3-3-2 of each half bar on the rim, or on a snare
      if (second) return {"X...X...X...X...", "...x..x....x..x.", "", "x.x.x.x.x.x.x.x.", "", "...o..o....o..o."};
      return {"X...X...X...X...", "", "", "x.x.x.x.x.x.x.x.", "", "...X..X....X..X."};
    case Genre::Afro:  // 3-3-2 on the rim over 16th shakers, a clap on 2 and 4
      if (second) return {"X...X...X...X...", "", "....x.......x...", "xoxoxoxoxoxoxoxo", "..x...x...x...x.", "x..x..x.x..x..x."};
      return {"X...X...X...X...", "", "", "xxxxxxxxxxxxxxxx", "", "X..x..x.X..x..x."};
    case Genre::Footwork:  // triplet 8ths: three steps a beat, twelve a bar
      if (second) {  // the kick rolls in triplets and skips beats; the clap keeps 2 and 4
        return {"X.xx.x..X.x.X.xx.x..x.x.", "", "...X.....X.....X.....X..", "x.xx.xx.xx.xx.xx.xx.xx.x", "", "", 3};
      }
      return {"X.xX..X.xX..", "", "...X.....X..", "x.xx.xx.xx.x", "", "", 3};
    case Genre::Disco:  // open hats on every off-beat, 16th closed hats, snare and clap on 2 and 4
      if (second) return {"X...X...X...X...", "....x.......x...", "....x.......x...", "xxxxxxxxxxxxxxxx", "..X...X...X...X."};
      return {"X...X...X...X...", "....x.......x...", "", "x.x.x.x.x.x.x.x.", "..X...X...X...X."};
    case Genre::Garage:  // two-step: the kick on 1 and late in the bar's second half
      if (second) return {"X.........X..x..X.....X...X.....", "....X.......X.......X.......X...", "",
                          "xxxxxxxxxxxxxxxx", "", "...x.....x.....x"};
      return {"X.........X.....X.....X...X.....", "....X.......X.......X.......X...", "", "x.x.x.x.x.x.x.x.", "",
              "......x.......x."};
    case Genre::Jungle:  // chopped breaks with ghost snares between the backbeats
      if (second) return {"X.X.......X.....X...X...........", "....X.oo.o.oX.o.o...X.oo.o.oX.oo", "",
                          "x.x.xxx.x.x.xxx.", ""};
      return {"X.X.......XX....X.X.......X.....", "....X.oo.o..X.o...o.X..o.o..X.o.", "", "x.x.x.x.x.x.x.x.", ""};
    case Genre::Rock:  // live drums: kick on 1 and 3 and pushes, snare on 2 and 4
      if (second) return {"X.....X.X.x.....", "....X.......X...", "", "x.x.x.x.x.x.x.x.", ""};
      return {"X.......X.X.....", "....X.......X...", "", "x.x.x.x.x.x.x.x.", ""};
    case Genre::Trap:  // half-time: one 808 on 1, the rest on "and"s and 16ths; snare and clap on 3
      return {"X.....X...X.....X..X......X...X.", "........X...............X.......",
              "........X...............X.......", "x.x.x.x.x.x.x.x.x.x.x.x.xxxxxxxx", ""};
    case Genre::Club:  // Jersey club: kicks on 1, 2 and 3, the "a" of 3 and the "and" of 4; claps on 2 and 4
      return {"X...X...X..X..X.", "", "....X.......X...", "x.x.x.x.x.x.x.x.", "", "..x...x....x...."};
    case Genre::Moombahton:  // four-on-the-floor under the dembow's snare, a soft clap on 2 and 4, toms
      return {"X...X...X...X...", "...x..x....x..x.", "....o.......o...", "x.x.x.x.x.x.x.x.", "", "..x....x..x....x"};
    case Genre::Tresillo:  // the kick on the 3-3-2 of each half bar, claps on 2 and 4, 16th shakers
      return {"X..x..x.X..x..x.", "", "....X.......X...", "oxoxoxoxoxoxoxox", "..............x.", "..x.......x....."};
    case Genre::BoomBap:  // the kick on 1 and around 3, a dark snare on 2 and 4, hats on the swung 8ths
      if (second) {  // syncopated: kicks on the "a"s and the "and" of 3, a ghost snare before 4
        return {"X..X......X...X.X.....X..X......", "....X.......X..o....X.......X..o", "", "x.x.x.x.x.x.x.x.", ""};
      }
      if (r.variant == 2) return {"X......X..X.....", "....X.......X...", "", "x.xxx.x.x.xxx.x.", "..............x."};  // a loop
      return {"X.........X..x..X.X.......X.....", "....X.......X.......X.......X...", "", "x.x.x.x.x.x.x.x.", ""};
    case Genre::HipStep:  // hip-hop's kick and snare under rolling 16th hats, and a wobble bass
      if (second) return {"X......X..X.....", "....X.......X...", "", "xxxXxxxXxxxXxxXx", ""};  // a dark snare alone
      return {"X......x..x.....", "....X.......X...", "....x.......x...", "xxxXxxxXxxxXxxXx", ""};  // the snare under a clap
    case Genre::Schaffel:  // triplet 8ths: the kick on every beat, hats on each beat's first and last triplet
      if (second) return {"X..X..X..X..", "", "...x.....x..", "x..x..x..x..", "..x..x..x..x", "", 3};
      if (r.variant == 2) {  // every triplet on the hats, and the bass on every one the kick leaves
        return {"X..X..X..X..", "", "...x.....x..", "oxXoxXoxXoxX", "", "", 3};
      }
      return {"X..X..X..X..", "", "...x.....x..", "x.xx.xx.xx.x", "", "", 3};
    case Genre::BigBeat:  // breaks whose kicks mostly fall a 16th off the beat, under loud rims
      if (second) return {"X....X....X..X..", "....X..o....X..o", "", "x.x.x.x.x.x.x.x.", "", ".x.......x......"};
      if (r.variant == 2) {
        return {"X......X.X....X.", "....X.......X...", "", "x.x.x.x.x.x.x.x.", "", ".x.x..x..x.x..x."};
      }
      return {"X....X...X.....X", "....X.......X...", "", "x.x.x.x.x.x.x.x.", "", ".x.......x.x...."};
    case Genre::Metal:  // a double kick on every 16th, the snare on 2 and 4, a ride on the beats
      return {"xxxxxxxxxxxxxxxx", "....X.......X...", "", "x...x...x...x...", ""};
    case Genre::Salsa:  // no kick: the cowbell on the beats, congas' open tones on 4 and its "and", the 2-3 clave
      if (second) return {"", "", "", "", "", "....X...X.......X.....X.....X..."};  // the band plays the rest
      return {"", "....o.......x.x.", "", "X...x...X...x...", "", "....X...X.......X.....X.....X..."};
    case Genre::Waltz:  // a bar of three beats: the kick on 1, the snare's "pah" on 2 and 3
      return {"X...........", "....x...x...", "", "x.x.x.x.x.x.", ""};
    case Genre::BossaNova:  // the kick on the beats with a pickup on each "a", brushes, the rim's clave
      if (second) {  // as played: a soft foot on 1 and 3 and their anticipations, a shaker, the clave 3-2 or 2-3
        const bool three_two = r.seed % 2 == 0;
        return {"o.....o.o.....o.", "", "", "oxoxoxoxoxoxoxox", "", three_two ? "x..x..x...x..x.." : "..x..x..x..x..x."};
      }
      return {"X..oX..oX..oX..o", "", "", "xoxoxoxoxoxoxoxo", "", "X..X..X...X..X.."};
    case Genre::Samba:  // the surdo on 2 and 4, the shakers' and the tamborim's accents on each beat's last 16th
      if (second) {  // the third surdo and the pandeiro's thumb on each beat's last 16th, the agogo
        return {"o...X...o...X...", "", "", "oxoXoxoXoxoXoxoX", "", "...X...X..X....X", 4,
                "...X...X...X...X", "X.x.X..xX.x.X.x.x.X.X..xX.x.X..."};
      }
      return {"o...X...o...X...", "", "", "oooXoooXoooXoooX", "", "...X...X..X....X"};
    case Genre::Jazz:  // triplet 8ths: the ride's spang-a-lang, the hi-hat's foot on 2 and 4, the kick feathered
      return {"o..o..o..o..", ".....o.....o..o.....o...", "", "...x.....x..", "", "", 3, "", "", "x..X.xx..X.x"};
    case Genre::Cumbia:  // a light kick on 1 and 3; the guiro and the congas play the rest
      return {"x.......x.......", "", "", "", ""};
    default:
      return {};
  }
}

inline DrumPattern second_pattern_of(const GenreRecipe& r) {
  switch (r.genre) {
    case Genre::House:  // shuffled, with a syncopated percussion line on the snare
      return {"X...X...X...X...", "...o..o...o..o.o", "....X.......X...", "xxxxxxxxxxxxxxxx", "..x...x...x...x."};
    case Genre::Techno:
      return {"X...X...X...X...", "", "....x.......x...", "xxxxxxxxxxxxxxxx", "..X...X...X...X."};
    case Genre::Trance:
      return {"X...X...X...X...", "", "", "x.x.x.x.x.x.x.x.", "..X...X...X...X."};
    case Genre::Dubstep:
      return {"X.......X.X.....X...........x...", "........X...............X.......", "",
              "x..x..x..x..x..x..x..x..x..x..x.", ""};
    case Genre::DrumAndBass:
      return {"X......x..X.....", "....X.......X.o.", "", "x.x.x.x.x.x.x.x.", "......x.......x."};
    case Genre::Breakbeat:  // two-step garage: skipping kicks under a shuffled hat
      return {"X.....X...X.....X.......x.X.....", "....X.......X.......X.......X...", "",
              "..x...x...x...x.", ""};
    case Genre::HipHop:  // boom bap
      return {"X.....X...X..X..X.X.......X.....", "....X.......X.......X.......X..o", "",
              "xxxxxxxxxxxxxxxx", "..............x."};
    default:
      break;
  }
  return {};
}

inline DrumPattern pattern_of(const GenreRecipe& r) {
  if (r.genre >= Genre::Reggaeton) return further_pattern_of(r);
  if (r.variant == 2) {
    switch (r.genre) {
      case Genre::DrumAndBass:  // a roller: the two-step under rolling 16th hats
        return {"X.........X.....", "....X.......X...", "", "xxoxxxoxxxoxxxox", ""};
      case Genre::HipHop:  // kicks on 1, the "and" of 2 and the "and" of 3
        return {"X.....x...x.....", "....X.......X...", "", "x.x.x.x.x.x.x.x.", ""};
      case Genre::Techno:  // one rim on the "a" of the first beat of every bar
        return {"X...X...X...X...", "", "", "x.x.x.x.x.x.x.x.", "..x...x...x...x.", "...X............"};
      default:
        break;
    }
  }
  if (r.variant == 1) return second_pattern_of(r);
  switch (r.genre) {
    case Genre::House:
      return {"X...X...X...X...", "", "....X.......X...", "x.x.x.x.x.x.x.x.", "..x...x...x...x."};
    case Genre::Techno:
      return {"X...X...X...X...", "......o.......o.", "", "xoxoxoxoxoxoxoxo", "..x...x...x...x."};
    case Genre::Trance:
      return {"X...X...X...X...", "", "....x.......x...", "x.x.x.x.x.x.x.x.", "..X...X...X...X."};
    case Genre::Dubstep:
      return {"X.........X.....X...........o...", "........X...............X.......", "",
              "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.", ""};
    case Genre::DrumAndBass:
      if (r.amen) {
        return {"X.X.......XX....X.X.......X.....", "....X..o.o..X..o....X..o.o....X.", "",
                "x.x.x.x.x.x.x.x.", ""};
      }
      return {"X.........X.....", "....X.......X...", "", "x.x.x.x.x.x.x.x.", ""};
    case Genre::Breakbeat:
      return {"X......X..X.....X.X.......x.....", "....X.......X..o....X..o....X...", "",
              "x.x.x.x.x.x.x.x.", "..............x."};
    case Genre::HipHop:
      return {"X......x.xX.....X......x..X..x..", "....X.......X.......X.......X...", "",
              "x.x.x.x.x.x.x.x.", ""};
    default:
      break;
  }
  return {};
}

// A share from 0 to 1 that the recipe's seed picks for one property of its sound (`which`
// names the property), so that tracks of a genre differ in timbre and feel.
inline double seeded_share(const GenreRecipe& r, uint64_t which) {
  return static_cast<double>((r.seed * 0x9E3779B97F4A7C15ull + which * 0xBF58476D1CE4E5B9ull) >> 11) *
         (1.0 / 9007199254740992.0);
}

// Swung 8ths (the off-beat 8th late), not 16ths.
inline bool swings_eighths(Genre genre) {
  return genre == Genre::HipHop || genre == Genre::BoomBap || genre == Genre::HipStep;
}

inline double genre_swing(const GenreRecipe& r) {
  if (r.swing >= 0.0) return r.swing;
  if (r.genre == Genre::BoomBap) return 0.18 + 0.16 * seeded_share(r, 1);  // the 8ths at 59 to 67 % of the beat
  if (r.genre == Genre::HipStep) return 0.12;
  if (r.genre == Genre::HipHop) return r.variant == 2 ? 0.28 : 0.3;  // 0.28: the 8ths at 64 % of the beat
  if (r.genre == Genre::Garage) return 0.25;
  if (r.variant == 1 && (r.genre == Genre::House || r.genre == Genre::Breakbeat)) return 0.2;
  return r.genre == Genre::Dubstep ? 0.15 : 0.0;
}

// One sound, rendered once and added at every hit.
struct Kit {
  std::vector<float> kick, snare, clap, hat, open_hat, rim, tom, low_drum, bell, ride;
};

inline Kit kit_of(const GenreRecipe& r, Random& random) {
  const uint32_t sr = r.sample_rate;
  struct KickShape {
    double from_hz, to_hz, sweep, decay, seconds, drive;
  };
  KickShape k{110.0, 50.0, 30.0, 9.0, 0.3, 1.0};
  switch (r.genre) {
    case Genre::House: k = {110.0, 50.0, 30.0, 9.0, 0.3, 1.0}; break;
    case Genre::Techno: k = {150.0, 48.0, 25.0, 7.0, 0.35, 2.0}; break;
    case Genre::Trance: k = {130.0, 52.0, 35.0, 10.0, 0.25, 1.3}; break;
    case Genre::Dubstep: k = {120.0, 45.0, 22.0, 8.0, 0.35, 1.5}; break;
    case Genre::DrumAndBass: k = {160.0, 55.0, 40.0, 14.0, 0.2, 1.2}; break;
    case Genre::Breakbeat: k = {140.0, 55.0, 35.0, 12.0, 0.25, 1.2}; break;
    case Genre::HipHop: k = {90.0, 45.0, 18.0, 3.5, 0.6, 1.0}; break;
    case Genre::Reggaeton: k = {120.0, 50.0, 28.0, 8.0, 0.3, 1.8}; break;
    case Genre::Afro: k = {100.0, 48.0, 24.0, 7.0, 0.35, 1.2}; break;
    case Genre::Footwork: k = {130.0, 48.0, 30.0, 10.0, 0.25, 2.0}; break;
    case Genre::Disco: k = {100.0, 60.0, 40.0, 14.0, 0.2, 1.0}; break;
    case Genre::Garage: k = {130.0, 52.0, 32.0, 10.0, 0.25, 1.4}; break;
    case Genre::Jungle: k = {150.0, 65.0, 45.0, 18.0, 0.18, 1.1}; break;
    case Genre::Rock: k = {95.0, 58.0, 40.0, 16.0, 0.25, 1.0}; break;
    case Genre::Trap: k = {75.0, 45.0, 12.0, 2.5, 0.8, 1.6}; break;  // an 808: the bass as well
    case Genre::Club: k = {140.0, 50.0, 30.0, 9.0, 0.3, 1.6}; break;
    case Genre::Moombahton: k = {120.0, 50.0, 28.0, 8.0, 0.3, 1.8}; break;
    case Genre::Tresillo: k = {110.0, 48.0, 26.0, 8.0, 0.3, 1.4}; break;
    case Genre::BoomBap: k = {80.0 + 20.0 * seeded_share(r, 2), 45.0, 16.0, 3.5 + 2.0 * seeded_share(r, 3), 0.5, 1.3}; break;
    case Genre::HipStep: k = {70.0, 42.0, 12.0, 3.0, 0.6, 1.6}; break;
    case Genre::Schaffel: k = {120.0, 50.0, 28.0, 8.0, 0.3, 1.5}; break;
    case Genre::BigBeat: k = {120.0, 50.0, 24.0, 6.0, 0.35, 2.5}; break;
    case Genre::Metal: k = {150.0, 60.0, 50.0, 22.0, 0.1, 1.2}; break;  // a tight click for 16ths
    case Genre::Salsa: k = {90.0, 55.0, 30.0, 10.0, 0.25, 1.0}; break;
    case Genre::Waltz: k = {100.0, 55.0, 30.0, 10.0, 0.25, 1.0}; break;
    case Genre::BossaNova: k = {90.0, 50.0, 25.0, 9.0, 0.3, 1.0}; break;
    case Genre::Samba: k = {80.0, 50.0, 15.0, 5.0, 0.5, 1.2}; break;  // a surdo: low and long
    case Genre::Jazz: k = {70.0, 48.0, 20.0, 12.0, 0.2, 1.0}; break;  // a felt beater, barely heard
    case Genre::Cumbia: k = {95.0, 52.0, 28.0, 9.0, 0.3, 1.0}; break;
    case Genre::Silence:
    case Genre::PinkNoise:
    case Genre::HeldTone:
      break;
  }
  if (r.slow_sweep_kick) k = {200.0, 45.0, 28.0, 4.4, 1.0, 2.5};
  Kit kit;
  kit.kick = render_hit(static_cast<uint64_t>(k.seconds * sr), sr, [&](double s) {
    const double phase = 2.0 * std::numbers::pi * (k.to_hz * s + (k.from_hz - k.to_hz) * (1.0 - std::exp(-s * k.sweep)) / k.sweep);
    const double click = (r.variant == 1 ? 0.6 : 0.3) * std::exp(-s * 400.0) * random.noise();
    // The drum machine saturates after its envelope, the genres' kicks before it.
    if (r.slow_sweep_kick) {
      return static_cast<float>(0.8 * std::tanh(k.drive * std::sin(phase) * std::exp(-s * k.decay)) / std::tanh(k.drive) +
                                click);
    }
    return static_cast<float>(0.8 * std::tanh(k.drive * std::sin(phase)) / std::tanh(k.drive) * std::exp(-s * k.decay) +
                              click);
  });
  if (r.genre == Genre::Samba && r.variant == 1) {
    // A surdo struck with a felt mallet: its boom swells in over some 10 ms and rings long.
    kit.kick = render_hit(static_cast<uint64_t>(0.6 * sr), sr, [&](double s) {
      const double phase = 2.0 * std::numbers::pi * (52.0 * s + 18.0 * (1.0 - std::exp(-s * 15.0)) / 15.0);
      return static_cast<float>(0.9 * std::sin(phase) * (1.0 - std::exp(-s / 0.004)) * std::exp(-s * 4.0));
    });
  }
  if (r.swelling_kick) {
    // The sub swells in (63 % at 6 ms, 92 % at 15 ms) and rings for 0.45 s, under a faint
    // click: its energy in the kick band keeps rising for two or three hops.
    kit.kick = render_hit(static_cast<uint64_t>(0.45 * sr), sr, [&](double s) {
      const double phase = 2.0 * std::numbers::pi * (48.0 * s + 22.0 * (1.0 - std::exp(-s * 20.0)) / 20.0);
      const double swell = 1.0 - std::exp(-s / 0.006);
      const double click = 0.08 * std::exp(-s * 300.0) * random.noise();
      return static_cast<float>(0.9 * std::tanh(2.0 * std::sin(phase)) / std::tanh(2.0) * swell * std::exp(-s * 4.0) + click);
    });
  }
  const double snare_hz = r.genre == Genre::HipHop ? 180.0 : 200.0 + 30.0 * random.uniform();
  const double snare_decay = r.genre == Genre::DrumAndBass ? 22.0 : 28.0;
  // A dark snare is mostly its body, which reaches the kick band as a low-passed thud.
  const double snare_noise = r.dark_snare ? 0.2 : 0.4;
  const double snare_body = r.dark_snare ? 0.5 : 0.25;
  kit.snare = render_hit(sr / 5, sr, [&](double s) {
    return static_cast<float>((snare_noise * random.noise() + snare_body * std::sin(2.0 * std::numbers::pi * snare_hz * s)) *
                              std::exp(-s * snare_decay));
  });
  // Hip-hop's sampled snares are often low-passed: two poles somewhere from 900 Hz to 2.5 kHz
  // leave little of their noise above 2 kHz, where the hats are.
  if (r.genre == Genre::BoomBap || (r.genre == Genre::HipStep && r.variant == 1)) {
    const double c = std::exp(-2.0 * std::numbers::pi * (900.0 + 1600.0 * seeded_share(r, 4)) / sr);
    for (int pole = 0; pole < 2; ++pole) {
      double y = 0.0;
      for (float& v : kit.snare) v = static_cast<float>(y = y * c + v * (1.0 - c));
    }
    for (float& v : kit.snare) v *= 2.0f;
  }
  // Club claps are a drum machine's: four bursts 11 ms apart, as loud as each other.
  const int bursts = r.genre == Genre::Club ? 4 : 3;
  const double burst_gap = r.genre == Genre::Club ? 0.011 : 0.01;
  kit.clap = render_hit(sr / 5, sr, [&](double s) {
    // Bursts a few ms apart, then the tail.
    double envelope = 0.0;
    for (int burst = 0; burst < bursts; ++burst) {
      const double since = s - burst_gap * burst;
      if (since >= 0.0) envelope = std::max(envelope, std::exp(-since * (burst == bursts - 1 ? 25.0 : 120.0)));
    }
    return static_cast<float>(0.45 * random.noise() * envelope);
  });
  float previous = 0.0f;
  const auto hat_of = [&](double seconds, double decay, double gain) {
    return render_hit(static_cast<uint64_t>(seconds * sr), sr, [&, decay, gain](double s) {
      const float n = random.noise();
      const float high = n - previous;  // first difference: a crude high-pass
      previous = n;
      return static_cast<float>(gain * high * std::exp(-s * decay));
    });
  };
  const double hat_gain = swings_eighths(r.genre) && r.genre != Genre::HipHop ? 0.06 + 0.14 * seeded_share(r, 5)
                                                                                 : (r.variant == 1 ? 0.25 : 0.12);
  kit.hat = hat_of(0.05, 90.0, hat_gain);
  kit.open_hat = hat_of(0.25, 14.0, hat_gain * 0.8);
  // The rim and the toms draw on a generator of their own: the first genres' tracks stay as
  // they were.
  Random own(r.seed ^ 0x5A5A5A5Aull);
  kit.rim = render_hit(sr / 20, sr, [&](double s) {
    const double body = std::sin(2.0 * std::numbers::pi * 480.0 * s) + 0.6 * std::sin(2.0 * std::numbers::pi * 1750.0 * s);
    return static_cast<float>((0.45 * body + 0.35 * own.noise()) * std::exp(-s * 70.0));
  });
  // Latin percussion, only where a pattern plays it: a higher surdo of about 100 Hz, struck
  // with a slap, and an agogo bell of two inharmonic partials.
  if (!pattern_of(r).low_drum.empty()) {
    kit.low_drum = render_hit(sr / 3, sr, [&](double s) {
      const double phase = 2.0 * std::numbers::pi * (95.0 * s + 25.0 * (1.0 - std::exp(-s * 30.0)) / 30.0);
      return static_cast<float>((0.7 * std::sin(phase) + 0.15 * own.noise() * std::exp(-s * 80.0)) * std::exp(-s * 9.0));
    });
  }
  if (!pattern_of(r).bell.empty()) {
    kit.bell = render_hit(sr / 5, sr, [&](double s) {
      const double tone = std::sin(2.0 * std::numbers::pi * 820.0 * s) + 0.5 * std::sin(2.0 * std::numbers::pi * 2210.0 * s);
      return static_cast<float>(0.3 * tone * std::exp(-s * 18.0));
    });
  }
  kit.tom = render_hit(sr / 4, sr, [&](double s) {
    const double phase = 2.0 * std::numbers::pi * (110.0 * s + 40.0 * (1.0 - std::exp(-s * 20.0)) / 20.0);
    return static_cast<float>((0.6 * std::sin(phase) + 0.1 * own.noise() * std::exp(-s * 60.0)) * std::exp(-s * 12.0));
  });
  // A ride cymbal: a bright ping of inharmonic partials over a wash of noise, ringing on under
  // the next strokes.
  if (!pattern_of(r).ride.empty()) {
    float last = 0.0f;
    kit.ride = render_hit(sr, sr, [&](double s) {
      double ping = 0.0;
      for (const double hz : {3170.0, 4290.0, 5410.0, 6630.0, 8120.0}) ping += std::sin(2.0 * std::numbers::pi * hz * s);
      const float n = own.noise();
      const float wash = n - last;
      last = n;
      return static_cast<float>((0.05 * ping * std::exp(-s * 30.0) + 0.12 * wash) * std::exp(-s * 3.5) +
                                0.2 * wash * std::exp(-s * 120.0));
    });
  }
  return kit;
}

// A salsa band's percussion, in the second salsa pattern: the bongo player's bell, struck on
// every beat (inharmonic partials ringing for a fifth of a second); the conga's tumbao, a
// heel and toe (muffled, quiet) on the 8ths, a slap on 2 (a bright crack over a short body) and
// open tones on 4 and its "and" (the conga, then the lower tumba, ringing); and the guiro's
// scrape on the 8ths, long on 1 and 3. Drawn from a generator of their own.
struct SalsaBand {
  std::vector<float> bell, muffled, slap, open, tumba, scrape_long, scrape_short;
};

inline SalsaBand salsa_band_of(const GenreRecipe& r) {
  const uint32_t sr = r.sample_rate;
  Random own(r.seed ^ 0x5A15A000ull);
  const auto tone = [](double s, double hz) { return std::sin(2.0 * std::numbers::pi * hz * s); };
  SalsaBand band;
  band.bell = render_hit(sr / 4, sr, [&](double s) {
    const double ring = 0.5 * tone(s, 587.0) + 0.35 * tone(s, 845.0) + 0.2 * tone(s, 1690.0) + 0.12 * tone(s, 2960.0);
    return static_cast<float>((ring * std::exp(-s * 14.0) + 0.3 * own.noise() * std::exp(-s * 300.0)) * 0.6);
  });
  const auto drum = [&](double hz, double decay, double noise, double noise_decay, double gain) {
    return render_hit(sr / 3, sr, [&, hz, decay, noise, noise_decay, gain](double s) {
      const double body = tone(s, hz * (1.0 + 0.08 * std::exp(-s * 40.0)));  // the skin's pitch settles
      return static_cast<float>(gain * (body * std::exp(-s * decay) + noise * own.noise() * std::exp(-s * noise_decay)));
    });
  };
  band.muffled = drum(330.0, 60.0, 0.2, 150.0, 0.25);
  band.slap = drum(360.0, 45.0, 0.9, 45.0, 0.55);
  band.open = drum(330.0, 9.0, 0.15, 120.0, 0.5);
  band.tumba = drum(220.0, 8.0, 0.15, 120.0, 0.5);
  float previous = 0.0f;
  const auto scrape = [&](double seconds) {
    return render_hit(static_cast<uint64_t>(seconds * sr), sr, [&, seconds](double s) {
      const float n = own.noise();
      const float high = n - previous;
      previous = n;
      const double ridges = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 70.0 * s);  // the stick over the ridges
      return static_cast<float>(0.12 * high * ridges * std::min(1.0, (seconds - s) * 40.0));
    });
  };
  band.scrape_long = scrape(0.12);
  band.scrape_short = scrape(0.04);
  return band;
}

inline double midi_of(int base, int semitones) { return midi_hz(static_cast<double>(base + semitones)); }

// A wobble bass: a saw through a low-pass whose cutoff an LFO sweeps from 90 Hz to 1.5 kHz and
// back, `lfo_hz` times a second, summed into `out`.
inline void add_wobble(std::vector<float>& out, uint64_t start, uint64_t length, uint32_t sr, double hz, double gain,
                       double lfo_hz) {
  const uint64_t end = std::min<uint64_t>(out.size(), start + length);
  double phase = 0.0;
  double y = 0.0;
  for (uint64_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / sr;
    const double cutoff = 90.0 + 1400.0 * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * lfo_hz * t));
    const double c = std::exp(-2.0 * std::numbers::pi * cutoff / sr);
    y = y * c + (2.0 * phase - 1.0) * (1.0 - c);
    out[i] += static_cast<float>(gain * y);
    phase += hz / sr;
    if (phase >= 1.0) phase -= 1.0;
  }
}

// A sub bass: a sine with a little of its octave, gliding from `from_hz` to `hz` over
// `glide_s` (evenly in pitch), its phase carried on from the last note through `phase`,
// summed into `out`.
inline void add_glide(std::vector<float>& out, uint64_t start, uint64_t length, uint32_t sr, double from_hz, double hz,
                      double glide_s, double gain, double& phase) {
  const uint64_t end = std::min<uint64_t>(out.size(), start + length);
  const double glide_frames = std::max(1.0, glide_s * sr);
  for (uint64_t i = start; i < end; ++i) {
    const double along = std::min(1.0, static_cast<double>(i - start) / glide_frames);
    const double now_hz = from_hz * std::pow(hz / from_hz, along);
    const double angle = 2.0 * std::numbers::pi * phase;
    out[i] += static_cast<float>(gain * (std::sin(angle) + 0.3 * std::sin(2.0 * angle)));
    phase += now_hz / sr;
    if (phase >= 1.0) phase -= 1.0;
  }
}

// One period of a tone of `partials` harmonics, the k-th at 1/k: a soft saw, read by phase;
// with `odd_only`, the first `partials` odd harmonics: a square.
inline const std::vector<float>& tone_table(int partials, bool odd_only = false) {
  constexpr size_t kTableSize = 4096;
  constexpr int kMostPartials = 7;
  static const std::vector<std::vector<float>> tables = [] {
    std::vector<std::vector<float>> all(2 * (kMostPartials + 1));
    for (const int step : {1, 2}) {
      for (int p = 1; p <= kMostPartials; ++p) {
        std::vector<float>& table = all[static_cast<size_t>((step - 1) * (kMostPartials + 1) + p)];
        table.resize(kTableSize + 1);
        for (size_t i = 0; i <= kTableSize; ++i) {
          double v = 0.0;
          for (int n = 0; n < p; ++n) {
            const int k = 1 + step * n;
            v += std::sin(2.0 * std::numbers::pi * k * static_cast<double>(i) / kTableSize) / k;
          }
          table[i] = static_cast<float>(v);
        }
      }
    }
    return all;
  }();
  return tables[static_cast<size_t>((odd_only ? kMostPartials + 1 : 0) + std::clamp(partials, 1, kMostPartials))];
}

// A note of a few partials (odd ones only with `odd_only`) with an attack and an exponential
// decay, summed into `out`.
inline void add_note(std::vector<float>& out, uint64_t start, uint64_t length, uint32_t sr, double hz, double gain,
                     int partials, double attack_s, double decay_per_s, bool odd_only = false) {
  const uint64_t end = std::min<uint64_t>(out.size(), start + length);
  if (end <= start) return;
  // Harmonics at or above Nyquist are left out.
  const int highest = static_cast<int>(sr / 2.0 / hz - 1e-9);
  partials = std::min(partials, odd_only ? (highest + 1) / 2 : highest);
  if (partials < 1) return;
  const std::vector<float>& table = tone_table(partials, odd_only);
  const double size = static_cast<double>(table.size() - 1);
  const uint64_t release = std::max<uint64_t>(1, std::min<uint64_t>(length / 4, sr / 50));
  const double fall = std::exp(-decay_per_s / sr);
  const double rise = 1.0 / std::max(1.0, attack_s * sr);
  const double increment = hz / sr * size;
  double phase = 0.0;
  double held = gain;
  for (uint64_t i = start; i < end; ++i, held *= fall) {
    const uint64_t since = i - start;
    double e = std::min(1.0, static_cast<double>(since) * rise) * held;
    const uint64_t left = length - since;
    if (left < release) e *= static_cast<double>(left) / static_cast<double>(release);
    const auto at = static_cast<size_t>(phase);
    const double frac = phase - static_cast<double>(at);
    const double v = table[at] + (table[at + 1] - table[at]) * frac;
    out[i] += static_cast<float>(v * e);
    phase += increment;
    if (phase >= size) phase -= size;
  }
}

// A look-ahead brick-wall limiter: `mono` times `drive`, held under 1. The gain each sample needs
// is taken as the least over the next 5 ms, recovers towards 1 with a 60 ms time constant, and
// is averaged over 5 ms, so it has fallen to what a peak needs by the time the peak comes.
inline void limit(std::vector<float>& mono, float drive, uint32_t sr) {
  const size_t ahead = sr / 200;
  const size_t n = mono.size();
  std::vector<float> need(n);
  for (size_t i = 0; i < n; ++i) {
    const float level = std::abs(mono[i]) * drive;
    need[i] = level > 1.0f ? 1.0f / level : 1.0f;
  }
  // The least over the next `ahead` samples, by a running minimum from the end.
  std::vector<float> least(n);
  std::vector<size_t> window;  // indices of increasing need
  size_t head = 0;
  for (size_t k = n; k-- > 0;) {
    while (window.size() > head && need[window.back()] >= need[k]) window.pop_back();
    window.push_back(k);
    if (window[head] > k + ahead) ++head;
    least[k] = need[window[head]];
  }
  const float recover = 1.0f - std::exp(-1.0f / (0.06f * static_cast<float>(sr)));
  float held = 1.0f;
  for (size_t i = 0; i < n; ++i) {
    held = std::min(least[i], held + (1.0f - held) * recover);
    least[i] = held;
  }
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum += least[i];
    if (i >= ahead) sum -= least[i - ahead];
    const auto gain = static_cast<float>(sum / static_cast<double>(std::min(i + 1, ahead)));
    mono[i] = std::clamp(mono[i] * drive * gain, -1.0f, 1.0f);
  }
}

}  // namespace genre_detail

inline double bar_seconds(const GenreRecipe& r) { return 4.0 * 60.0 / r.bpm; }

// When the first kick sounds.
inline double first_kick_seconds(const GenreRecipe& r) { return r.intro_bars * bar_seconds(r); }

// The track, mono on both channels.
inline Ref<DecodedAudio> synth_genre_track(const GenreRecipe& r) {
  using namespace genre_detail;
  const uint32_t sr = r.sample_rate;
  Random random(r.seed);
  // Every note at the recipe's tuning (times exactly 1 at 440, so those tracks stay as they were).
  const double tuning = r.reference_hz / 440.0;
  const auto midi_of = [tuning](int base, int semitones) { return genre_detail::midi_of(base, semitones) * tuning; };
  const auto frames = static_cast<uint64_t>(r.seconds * sr);
  if (!has_beat(r.genre)) {
    switch (r.genre) {
      case Genre::PinkNoise:
        return stereo_of(pink_noise(frames, static_cast<float>(r.level), r.seed), sr);
      case Genre::HeldTone:  // a sine, or a soft saw of six partials, around middle C
        return stereo_of(
            held_tone(frames, sr, midi_hz(48.0 + r.tonic) * tuning, r.variant == 1 ? 1 : 6, static_cast<float>(r.level), 2.0), sr);
      default:
        return stereo_of(std::vector<float>(frames, 0.0f), sr);
    }
  }
  // One buffer for everything (first touches of fresh memory are slow: fewer is faster).
  std::vector<float> mono(frames, 0.0f);
  std::vector<float>& drums = mono;
  std::vector<float>& music = mono;
  std::vector<float> machine_kicks(r.slow_sweep_kick ? frames : 0, 0.0f);
  const Kit kit = kit_of(r, random);
  const DrumPattern pattern = pattern_of(r);
  const bool salsa_band = r.genre == Genre::Salsa && r.variant == 1;
  const bool cumbia = r.genre == Genre::Cumbia;
  const SalsaBand band = salsa_band || cumbia ? salsa_band_of(r) : SalsaBand{};
  const uint64_t steps_per_bar = 4 * static_cast<uint64_t>(pattern.steps_per_beat);
  const double step_s = 60.0 / r.bpm / pattern.steps_per_beat;
  const double sixteenth_s = 60.0 / r.bpm / 4.0;
  const double swing = pattern.steps_per_beat == 4 ? genre_swing(r) : 0.0;
  const bool eighth_swing = swings_eighths(r.genre);
  // Live drums: each hit up to 8 ms early or late, and a fill closing every fourth bar.
  const double humanize_ms = r.humanize_ms > 0.0 || r.genre != Genre::Rock ? r.humanize_ms : 8.0;
  const bool fills = r.genre == Genre::Rock;
  const int total_bars = static_cast<int>(std::ceil(r.seconds / bar_seconds(r)));
  // The breakdown starts on an 8-bar boundary past the middle of the drummed part.
  const int drummed_bars = total_bars - r.intro_bars;
  const int breakdown_from = r.intro_bars + std::max(8, (drummed_bars / 2) / 8 * 8);
  const auto drums_play = [&](int bar) {
    return bar >= r.intro_bars && !(r.breakdown_bars > 0 && bar >= breakdown_from && bar < breakdown_from + r.breakdown_bars);
  };
  const auto hit_time = [&](uint64_t step) {
    double t = static_cast<double>(step) * step_s;
    if (eighth_swing ? step % 4 == 2 : step % 2 == 1) t += swing * step_s * (eighth_swing ? 2.0 : 1.0);
    if (humanize_ms > 0.0) t += random.between(-humanize_ms, humanize_ms) / 1000.0;
    return std::max(0.0, t);
  };

  // Drums.
  for (uint64_t step = 0;; ++step) {
    const double exact = static_cast<double>(step) * step_s;
    if (exact >= r.seconds) break;
    const int bar = static_cast<int>(step / steps_per_bar);
    if (!drums_play(bar)) continue;
    const uint64_t local = step - static_cast<uint64_t>(r.intro_bars) * steps_per_bar;
    const auto add = [&](std::string_view p, const std::vector<float>& sound, float gain) {
      const float velocity = step_velocity(p, local);
      if (velocity > 0.0f) {
        const uint64_t at = frame_at(hit_time(step), sr);
        const float g = gain * velocity * static_cast<float>(random.between(0.9, 1.0));
        if (r.slow_sweep_kick && &sound == &kit.kick) {
          // The drum machine's one voice: a new hit fades the last one's tail out over a
          // millisecond (summed, two long tails would beat against each other).
          const uint64_t fade = sr / 1000;
          for (uint64_t i = at; i < std::min<uint64_t>(frames, at + sound.size()); ++i) {
            machine_kicks[i] *= i < at + fade ? static_cast<float>(at + fade - i) / static_cast<float>(fade) : 0.0f;
          }
          add_hit(machine_kicks, at, sound, g);
          return;
        }
        add_hit(drums, at, sound, g);
      }
    };
    // A fill: the last beat of every fourth bar is snare and toms on each 16th, the kick's and
    // the snare's own hits left out.
    if (fills && (bar - r.intro_bars) % 4 == 3 && local % steps_per_bar >= 12) {
      static constexpr std::string_view kFillSnare = "X.x.", kFillTom = ".x.X";
      add(kFillSnare.substr(local % 4, 1), kit.snare, 0.9f);
      add(kFillTom.substr(local % 4, 1), kit.tom, 1.0f);
      add(pattern.hat, kit.hat, 1.0f);
      continue;
    }
    add(pattern.kick, kit.kick, 1.0f);
    add(pattern.snare, kit.snare, 0.9f);
    add(pattern.clap, kit.clap, 0.8f);
    add(pattern.hat, kit.hat, 1.0f);
    add(pattern.open_hat, kit.open_hat, 1.0f);
    add(pattern.rim, kit.rim, r.genre == Genre::BigBeat ? 1.4f : 0.8f);
    if (salsa_band) {
      add("X...X...X...X...", band.bell, 1.0f);
      add("o.o...o.o.o.....", band.muffled, 1.0f);
      add("....X...........", band.slap, 1.0f);
      add("............X...", band.open, 1.0f);
      add("..............X.", band.tumba, 1.0f);
      add("X.......X.......", band.scrape_long, 1.0f);
      add("..x.x.x...x.x.x.", band.scrape_short, 1.0f);
    }
    add(pattern.low_drum, kit.low_drum, 1.2f);
    add(pattern.bell, kit.bell, 0.7f);
    add(pattern.ride, kit.ride, 1.0f);
    if (cumbia) {
      // The guiro's long scrape on the "and"s, a short one on the beats; the conga's heel and
      // toe, its slap on 2 and 4 and open tones on the "a"s of 2 and 4, the tumba on the 4's "and".
      add("x...x...x...x...", band.scrape_short, 0.8f);
      add("..X...X...X...X.", band.scrape_long, 1.0f);
      add("o.o...o.o.o...o.", band.muffled, 1.0f);
      add("....X.......X...", band.slap, 1.0f);
      add(".......x.......x", band.open, 1.0f);
      add("..............x.", band.tumba, 1.0f);
    }
  }

  // Harmony: chords from the track's first frame, so that phrases start on the progression's
  // first chord wherever the drums come in.
  // The key's tonic at or up to an octave below middle C; the second key's from its bar on.
  const auto base_note_of_bar = [&](int bar) {
    const int tonic = r.second_tonic >= 0 && bar >= r.change_bar ? r.second_tonic : r.tonic;
    return 60 + tonic - (tonic >= 6 ? 12 : 0);
  };
  const double bar_s = bar_seconds(r);
  const auto chord_of_bar = [&](int bar) -> const ChordTones& {
    return r.progression[static_cast<size_t>(bar / std::max(1, r.bars_per_chord)) % r.progression.size()];
  };
  // The nearest note of the key's scale (natural minor or major) at or below `semitones`.
  const std::array<int, 7> scale = r.major ? std::array<int, 7>{0, 2, 4, 5, 7, 9, 11} : std::array<int, 7>{0, 2, 3, 5, 7, 8, 10};
  const auto scale_note = [&](int semitones) {
    const int octave = (semitones >= 0 ? semitones / 12 : (semitones - 11) / 12);
    const int within = semitones - 12 * octave;
    int best = scale[0];
    for (const int note : scale) {
      if (note <= within) best = note;
    }
    return 12 * octave + best;
  };
  // The chord's notes as the recipe voices them, in semitones above the key's tonic.
  const auto voiced = [&](const ChordTones& chord) -> std::vector<int> {
    const int seventh = scale_note(chord.root + 11);
    const int ninth = scale_note(chord.root + 14);
    switch (r.voicing) {
      case Voicing::Power: return {chord.root, chord.fifth, chord.root + 12};
      case Voicing::Rootless: return {chord.third, chord.fifth, seventh, ninth};
      case Voicing::Ninths: return {chord.root, chord.third, chord.fifth, seventh, ninth};
      case Voicing::SpreadNinths: return {chord.root, chord.fifth, seventh, chord.third + 12, ninth + 12};
      case Voicing::Triads: break;
    }
    return {chord.root, chord.third, chord.fifth};
  };
  const bool soft = r.timbre == Timbre::Soft;
  const bool square = r.timbre == Timbre::Square;
  const int chord_partials = square ? 5 : 7;
  // The genre's bass line, in the recipe's synth sound where it has one.
  const auto add_bass = [&](uint64_t start, uint64_t length, uint32_t rate, double hz, double gain, int partials,
                            double attack_s, double decay_per_s) {
    add_note(music, start, length, rate, hz, gain, soft ? partials : chord_partials, attack_s, decay_per_s, square);
  };
  int melody_step = 7;
  double glide_hz = 0.0;  // the sub bass's last note, 0 after a rest
  double glide_phase = 0.0;
  const bool has_arp = r.genre == Genre::House || r.genre == Genre::Trance || r.genre == Genre::Techno ||
                       r.genre == Genre::Disco || r.genre == Genre::Afro;
  const bool keys_decay = r.genre == Genre::HipHop || r.genre == Genre::Breakbeat || r.genre == Genre::Reggaeton ||
                          r.genre == Genre::Garage || r.genre == Genre::Rock || r.genre == Genre::BoomBap ||
                          r.genre == Genre::HipStep || r.genre == Genre::BigBeat;
  const bool pads = r.harmony == Harmony::Pads && r.genre != Genre::Samba;
  const bool guitar = r.genre == Genre::BossaNova && r.variant == 1;  // comping in place of the pads
  // Stabs: on the bar's first 16th and one more that the seed picks, the second left out of
  // every other bar now and then.
  const int second_stab = std::array<int, 3>{6, 10, 11}[static_cast<size_t>(seeded_share(r, 7) * 3.0)];
  const int riff_partials = 2 + static_cast<int>(seeded_share(r, 6) * 4.0);  // a sub to a buzzing saw
  const double wobble_hz = r.bpm / 60.0 * (seeded_share(r, 8) < 0.5 ? 2.0 : 3.0);  // 8ths or 8th triplets
  for (int bar = 0; bar < total_bars; ++bar) {
    const ChordTones& chord = chord_of_bar(bar);
    const int base_note = base_note_of_bar(bar);
    const uint64_t bar_start = frame_at(bar * bar_s, sr);
    const auto bar_frames = static_cast<uint64_t>(bar_s * sr);
    const std::vector<int> notes = voiced(chord);
    // Pad (or keys): the chord held for the bar.
    if (pads && guitar) {
      // Nylon guitar: the chord plucked off the beat, in a figure that changes every other bar.
      static constexpr std::array<int, 4> kFirstBar{3, 6, 10, 14}, kSecondBar{2, 6, 11, 14};
      if (drums_play(bar)) {
        for (const int s16 : bar % 2 == 0 ? kFirstBar : kSecondBar) {
          for (const int tone : notes) {
            add_note(music, frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 2.5, sr), sr,
                     midi_of(base_note, tone), 0.07, 4, 0.002, 7.0);
          }
        }
      }
    } else if (pads && r.genre == Genre::Jazz) {
      // Piano comping: short chords off the beat, on the swung "and"s (each beat's last triplet),
      // in one of a few figures a bar; soft, struck and let go.
      static constexpr std::array<std::array<int, 3>, 4> kFigures{{{2, 8, -1}, {5, 11, -1}, {2, 5, 11}, {8, 11, -1}}};
      if (bar >= r.intro_bars / 2) {
        const double triplet_s = sixteenth_s * 4.0 / 3.0;
        for (const int step : kFigures[random.next_u64() % kFigures.size()]) {
          if (step < 0) continue;
          for (const int tone : notes) {
            add_note(music, frame_at((bar * 12 + step) * triplet_s, sr), frame_at(triplet_s * 1.6, sr), sr,
                     midi_of(base_note, tone), 0.07, 6, 0.002, 5.0);
          }
        }
      }
    } else if (pads && r.genre == Genre::Cumbia) {
      // The accordion's (or the keys') chord on every off-beat 8th, short.
      for (const int s16 : {2, 6, 10, 14}) {
        for (const int tone : notes) {
          add_note(music, frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 1.2, sr), sr,
                   midi_of(base_note, tone), 0.06, soft ? 4 : chord_partials, 0.004, 6.0, square);
        }
      }
    } else if (pads) {
      for (const int tone : notes) {
        add_note(music, bar_start, bar_frames, sr, midi_of(base_note, tone), keys_decay ? 0.09 : 0.06,
                 soft ? 4 : chord_partials, keys_decay ? 0.005 : 0.08, keys_decay ? 1.2 : 0.1, square);
      }
    } else if (r.harmony == Harmony::Stabs || r.harmony == Harmony::StabsOverBass) {
      for (const int s16 : {0, second_stab}) {
        if (s16 != 0 && bar % 2 == 1 && random.uniform() < 0.5) continue;
        for (const int tone : notes) {
          add_note(music, frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 1.5, sr), sr,
                   midi_of(base_note, tone), 0.12, soft ? 5 : chord_partials, 0.003, 6.0, square);
        }
      }
    }
    // Bass.
    const double bass_hz = midi_of(base_note - 24, chord.root);
    if (r.harmony == Harmony::SubGlide) {
      // Three legato notes a bar: the chord's root on 1, its third or fifth on the "and" of 2,
      // then a step of the scale or the root an octave up, each reached by a glide of 60 ms.
      if (!drums_play(bar)) {
        glide_hz = 0.0;
      } else {
        const int tones3[3] = {chord.root, random.uniform() < 0.5 ? chord.third : chord.fifth,
                               random.uniform() < 0.5 ? scale_note(chord.fifth + 2) : chord.root + 12};
        const int starts[4] = {0, 6, 10, 16};
        for (int n = 0; n < 3; ++n) {
          const double hz = midi_of(base_note - 24, tones3[n]);
          const uint64_t from = frame_at((bar * 16 + starts[n]) * sixteenth_s, sr);
          const uint64_t to = frame_at((bar * 16 + starts[n + 1]) * sixteenth_s, sr);
          add_glide(music, from, to - from, sr, glide_hz > 0.0 ? glide_hz : hz, hz, 0.06, 0.4, glide_phase);
          glide_hz = hz;
        }
      }
    } else if (drums_play(bar) && r.harmony == Harmony::BassOnly) {
      // A riff on the 8ths: the chord's root on 1, chord tones on the beats and the scale's
      // steps between them, an octave up now and then; a few 8ths rest.
      int note = chord.root;
      for (int eighth = 0; eighth < 8; ++eighth) {
        if (eighth > 0 && random.uniform() < 0.25) continue;
        if (eighth == 0) {
          note = chord.root;
        } else if (eighth % 2 == 0) {
          const int tones[3] = {chord.root, chord.third, chord.fifth};
          note = tones[random.next_u64() % 3];
        } else {
          note = scale_note(note + 2 * static_cast<int>(random.next_u64() % 3) - 2);
        }
        const int octave = random.uniform() < 0.2 ? 12 : 0;
        add_note(music, frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.8, sr), sr,
                 midi_of(base_note - 24, note + octave), 0.35, riff_partials, 0.004, 4.0);
      }
    } else if (drums_play(bar) && (pads || r.harmony == Harmony::StabsOverBass)) {
      switch (r.genre) {
        case Genre::House:
        case Genre::Breakbeat:
          for (int beat = 0; beat < 4; ++beat) {
            add_bass(frame_at((bar * 16 + beat * 4 + 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.6, sr), sr, bass_hz,
                     0.35, 3, 0.004, 6.0);
          }
          break;
        case Genre::Techno:
        case Genre::Trance:
          for (int s16 = 0; s16 < 16; ++s16) {
            if (s16 % 4 == 0) continue;  // the kick's 16th stays clear
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 0.9, sr), sr, bass_hz, 0.25, 3,
                     0.003, 10.0);
          }
          break;
        case Genre::Dubstep:
        case Genre::DrumAndBass:
        case Genre::HipHop:
        case Genre::Jungle:
          if (r.reese) break;
          if (r.genre == Genre::DrumAndBass && r.variant == 2) {  // the roller's bass rolls on the 8ths
            for (int eighth = 0; eighth < 8; ++eighth) {
              add_bass(frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.8, sr), sr,
                       bass_hz * (eighth % 4 == 3 ? 2.0 : 1.0), 0.3, 4, 0.003, 5.0);
            }
            break;
          }
          add_bass(bar_start, bar_frames, sr, bass_hz, 0.3, r.genre == Genre::HipHop || r.genre == Genre::Dubstep ? 1 : 5,
                   0.01, 0.3);
          break;
        case Genre::Reggaeton:
        case Genre::Afro:
          // An 808 (or a log drum) on the 3-3-2 of each half bar, off the kicks: struck hard,
          // each note held to the next.
          for (const int s16 : {3, 6, 11, 14}) {
            const int next = s16 == 14 ? 19 : (s16 == 6 ? 11 : (s16 == 3 ? 6 : 14));
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at((next - s16) * sixteenth_s, sr), sr,
                     bass_hz * (r.genre == Genre::Afro && s16 == 6 ? 1.5 : 1.0), r.genre == Genre::Reggaeton ? 0.45 : 0.35,
                     2, 0.001, 3.0);
          }
          break;
        case Genre::Disco:
          // Octaves on the 8ths: the root on the beat, an octave up on the off-beat.
          for (int eighth = 0; eighth < 8; ++eighth) {
            add_bass(frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.5, sr), sr,
                     bass_hz * (eighth % 2 == 1 ? 2.0 : 1.0), 0.3, 4, 0.003, 8.0);
          }
          break;
        case Genre::Garage:
          for (const int s16 : {0, 3, 7, 10, 14}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 2.5, sr), sr, bass_hz, 0.35,
                     3, 0.004, 5.0);
          }
          break;
        case Genre::Footwork:
          add_bass(bar_start, bar_frames / 2, sr, bass_hz, 0.25, 2, 0.01, 1.0);
          break;
        case Genre::Rock:
          for (int eighth = 0; eighth < 8; ++eighth) {
            add_bass(frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.9, sr), sr,
                     bass_hz, 0.25, 5, 0.005, 3.0);
          }
          break;
        case Genre::Trap:  // the 808 is the bass
          break;
        case Genre::Moombahton:
        case Genre::Tresillo:  // on the 3-3-2 of each half bar, with the kicks or the snare
          for (const int s16 : {0, 3, 6, 8, 11, 14}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 2.5, sr), sr, bass_hz, 0.3,
                     2, 0.004, 5.0);
          }
          break;
        case Genre::Club:
          for (const int s16 : {0, 8, 11, 14}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 2.5, sr), sr, bass_hz, 0.3,
                     3, 0.004, 6.0);
          }
          break;
        case Genre::BoomBap:  // with the kicks on 1 and the "and" of 3
          for (const int s16 : {0, 10}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 3.0, sr), sr, bass_hz, 0.35,
                     2, 0.006, 3.0);
          }
          break;
        case Genre::HipStep:
          add_wobble(music, bar_start, bar_frames, sr, bass_hz, 0.3, wobble_hz);
          break;
        case Genre::Schaffel:
          if (r.variant == 2) {  // struck hard on every triplet but the kick's
            for (int third = 0; third < 12; ++third) {
              if (third % 3 == 0) continue;
              add_bass(frame_at((bar * 4 + third / 3.0) * 4.0 * sixteenth_s, sr), frame_at(sixteenth_s * 1.2, sr), sr,
                       bass_hz * (third % 3 == 2 ? 2.0 : 1.0), 0.3 + 0.2 * seeded_share(r, 9), 4, 0.002, 10.0);
            }
            break;
          }
          for (int beat = 0; beat < 4; ++beat) {  // on each beat's last triplet, and its second in the second pattern
            for (const double third : {1.0, 2.0}) {
              if (third == 1.0 && r.variant != 1) continue;
              add_bass(frame_at((bar * 4 + beat + third / 3.0) * 4.0 * sixteenth_s, sr),
                       frame_at(sixteenth_s * 1.2, sr), sr, bass_hz, 0.3, 3, 0.003, 8.0);
            }
          }
          break;
        case Genre::BigBeat:  // a riff of the root and its octave
          for (const int s16 : {0, 3, 6, 10, 14}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 1.8, sr), sr,
                     bass_hz * (s16 == 6 ? 2.0 : 1.0), 0.3, 5, 0.004, 5.0);
          }
          break;
        case Genre::Metal:
          // The guitar's power chords on the 8ths, palm-muted, but for accents on every third
          // 8th (3-3-2: the 1, the "and" of 2 and the 4) that ring; the bass doubles the accents.
          for (int eighth = 0; eighth < 8; ++eighth) {
            const bool accent = eighth == 0 || eighth == 3 || eighth == 6;
            const uint64_t at = frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr);
            const uint64_t length = frame_at(sixteenth_s * (accent ? (eighth == 6 ? 4.0 : 6.0) : 1.2), sr);
            for (const double ratio : {1.0, 1.5, 2.0}) {
              add_note(music, at, length, sr, bass_hz * 2.0 * ratio, accent ? 0.22 : 0.07, 7, 0.002, accent ? 2.0 : 20.0);
            }
            if (accent) add_bass(at, length, sr, bass_hz, 0.35, 5, 0.003, 2.0);
          }
          break;
        case Genre::Salsa:  // the tumbao: on the "and" of 2 and on 4, none on 1
          for (const int s16 : {6, 12}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * (s16 == 6 ? 6.0 : 10.0), sr), sr,
                     bass_hz * (s16 == 12 ? 1.5 : 1.0), 0.35, 3, 0.004, 2.0);
          }
          break;
        case Genre::Waltz:  // the root on each bar of three's 1, the chord on its 2 and 3
          for (int s16 = 0; s16 < 16; ++s16) {
            // Bars of three count from where the drums come in, as theirs do.
            const int in_three = ((bar - r.intro_bars) * 16 + s16) % 12;
            const uint64_t at = frame_at((bar * 16 + s16) * sixteenth_s, sr);
            if (in_three == 0) add_bass(at, frame_at(sixteenth_s * 4.0, sr), sr, bass_hz, 0.35, 3, 0.004, 3.0);
            if (in_three == 4 || in_three == 8) {
              for (const int tone : {chord.root, chord.third, chord.fifth}) {
                add_note(music, at, frame_at(sixteenth_s * 2.0, sr), sr, midi_of(base_note, tone), 0.08, 4, 0.003, 8.0);
              }
            }
          }
          break;
        case Genre::BossaNova:  // the root on 1, the fifth anticipating 3 and the root anticipating the next bar
          if (r.variant == 1) {
            // As a bassist plays it under the guitar: a dotted quarter and an 8th on each half bar,
            // the root on 1, the fifth on the "and" of 2 and on 3, the root again on the "and" of 4.
            for (const int s16 : {0, 6, 8, 14}) {
              add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * (s16 % 8 == 0 ? 5.8 : 1.8), sr),
                       sr, bass_hz * (s16 == 6 || s16 == 8 ? 1.5 : 1.0), 0.35, 2, 0.008, 2.0);
            }
            break;
          }
          for (const int s16 : {0, 6, 14}) {
            add_bass(frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * (s16 == 0 ? 5.5 : 7.5), sr), sr,
                     bass_hz * (s16 == 6 ? 1.5 : 1.0), 0.35, 2, 0.01, 2.0);
          }
          break;
        case Genre::Jazz: {
          // Walking: a quarter note a beat, the root on the bar's 1, then tones of the chord, and
          // a half step above or below the next bar's root on the 4.
          const ChordTones& next = chord_of_bar(bar + 1);
          const int next_root = next.root + base_note_of_bar(bar + 1) - base_note;
          const int walk[4] = {chord.root, random.uniform() < 0.5 ? chord.third : chord.fifth,
                               random.uniform() < 0.5 ? chord.fifth : chord.third + 12,
                               next_root + (random.uniform() < 0.5 ? 1 : -1)};
          for (int beat = 0; beat < 4; ++beat) {
            add_note(music, frame_at((bar * 4 + beat) * 4.0 * sixteenth_s, sr), frame_at(sixteenth_s * 3.6, sr), sr,
                     midi_of(base_note - 24, walk[beat]), 0.4, 3, 0.006, 3.0);
          }
          break;
        }
        case Genre::Cumbia:  // an electric bass, whatever the lead's sound: the root on 1 and 3, the fifth under it on 2 and 4
          for (int beat = 0; beat < 4; ++beat) {
            add_note(music, frame_at((bar * 4 + beat) * 4.0 * sixteenth_s, sr), frame_at(sixteenth_s * 2.5, sr), sr,
                     bass_hz * (beat % 2 == 0 ? 1.0 : 0.75), 0.35, 3, 0.004, 4.0);
          }
          break;
        case Genre::Samba:  // percussion alone
        case Genre::Silence:
        case Genre::PinkNoise:
        case Genre::HeldTone:
          break;
      }
      // Reese: two saws a few cents apart, held over each half bar, on the root then the fifth.
      if (r.reese) {
        for (int half = 0; half < 2; ++half) {
          const uint64_t from = bar_start + bar_frames / 2 * static_cast<uint64_t>(half);
          const double hz = half == 0 ? bass_hz : bass_hz * 1.5;
          add_note(music, from, bar_frames / 2, sr, hz * 1.006, 0.2, 7, 0.03, 0.2);
          add_note(music, from, bar_frames / 2, sr, hz / 1.006, 0.2, 7, 0.03, 0.2);
        }
      }
    }
    // Seventh chords: the scale's own seventh above the root sits in the pad.
    if (r.variant == 1 && pads) {
      add_note(music, bar_start, bar_frames, sr, midi_of(base_note, scale_note(chord.root + 11)), 0.04, 4, 0.08, 0.1);
    }
    // Lead: eighth notes walking the scale, landing on a chord tone on each beat.
    if (r.melody && pads && r.genre != Genre::Jazz && bar >= r.intro_bars / 2) {
      for (int eighth = 0; eighth < 8; ++eighth) {
        if (random.uniform() < 0.3) continue;  // rests
        int degree;
        if (eighth % 2 == 0) {
          const int tones[3] = {chord.root, chord.third, chord.fifth};
          degree = tones[random.next_u64() % 3];
        } else {
          degree = scale_note(std::clamp(melody_step + 2 * static_cast<int>(random.next_u64() % 3) - 2, 0, 19));
        }
        melody_step = degree;
        add_note(music, frame_at((bar * 16 + eighth * 2) * sixteenth_s, sr), frame_at(sixteenth_s * 1.8, sr), sr,
                 midi_of(base_note + 12, degree), r.genre == Genre::Cumbia ? 0.1 : 0.05, soft ? 3 : chord_partials, 0.005, 4.0, square);
      }
    }
    // Arpeggio: chord tones an octave up, one per 16th, rising.
    if (has_arp && pads) {
      std::vector<int> arp = {chord.root, chord.third, chord.fifth, chord.root + 12};
      if (r.voicing != Voicing::Triads) arp = notes;
      for (int s16 = 0; s16 < 16; ++s16) {
        add_note(music, frame_at((bar * 16 + s16) * sixteenth_s, sr), frame_at(sixteenth_s * 0.95, sr), sr,
                 midi_of(base_note + 12, arp[static_cast<size_t>(s16) % arp.size()]), 0.04, soft ? 3 : chord_partials, 0.002,
                 14.0, square);
      }
    }
  }

  for (size_t i = 0; i < machine_kicks.size(); ++i) mono[i] += machine_kicks[i];
  // The boom bap loop: four bars from where the drums come in, repeated sample for sample.
  if (r.genre == Genre::BoomBap && r.variant == 2) {
    const double loop_frames = 4.0 * bar_s * sr;
    const uint64_t first = frame_at(r.intro_bars * bar_s, sr);
    for (int k = 1;; ++k) {
      const uint64_t at = first + static_cast<uint64_t>(std::llround(k * loop_frames));
      if (at >= frames) break;
      for (uint64_t i = 0; i < static_cast<uint64_t>(loop_frames) && at + i < frames; ++i) mono[at + i] = mono[first + i];
    }
  }
  float peak = 0.0f;
  for (const float v : mono) peak = std::max(peak, std::abs(v));
  if (r.hiss > 0.0) {
    const float hiss_peak = static_cast<float>(r.hiss) * peak;
    const std::vector<float> hiss = pink_noise(frames, hiss_peak, r.seed);
    for (uint64_t i = 0; i < frames; ++i) mono[i] += hiss[i];
    // A vinyl's crackle under the loop: some 25 clicks a second of two samples, of any height up
    // to three times the hiss's peak.
    if (r.genre == Genre::BoomBap && r.variant == 2) {
      for (uint64_t i = 0; i + 1 < frames; i += 1 + random.next_u64() % (sr / 12)) {
        const auto click = static_cast<float>(random.between(-3.0, 3.0)) * hiss_peak;
        mono[i] += click;
        mono[i + 1] -= 0.5f * click;
      }
    }
    for (const float v : mono) peak = std::max(peak, std::abs(v));
  }
  if (r.clip_drive > 0.0 && peak > 0.0f) {
    const auto drive = static_cast<float>(r.clip_drive) / peak;
    if (r.hard_clip) {
      for (float& v : mono) v = std::clamp(drive * v, -1.0f, 1.0f);
      peak = 1.0f;
    } else {
      for (float& v : mono) v = std::tanh(drive * v);
      peak = std::tanh(static_cast<float>(r.clip_drive));
    }
  }
  if (r.limiter_drive > 0.0 && peak > 0.0f) {
    limit(mono, static_cast<float>(r.limiter_drive) / peak, sr);
    peak = 1.0f;
  }
  const float gain = peak > 0.0f ? static_cast<float>(r.level) / peak : 1.0f;
  for (float& v : mono) v *= gain;
  return stereo_of(std::move(mono), sr);
}

}  // namespace qv::test
