// The key search reads a chroma from stretches of 0.37 s spread over the whole track: two in each
// of at most 256 bars when the bars are known (from the downbeat, where chords and stabs strike,
// and from the middle; reading every second bar instead would hear two chords of a loop of four,
// the lowest octave and the one below it after the kick on the one, and the lowest octave on the
// "and" of 2 and of 4), else one every 1.5 s. Each key scores the Pearson correlation of the chroma
// with its profile (plain weighted sums favoured the profile whose weights sum higher, minor,
// whatever the music), the chroma left without what of it is a louder tone's twelfth: a bright
// synth sounds a fifth over every note, which moved chords of four and five notes on squares to the
// key a fifth up (C minor nine read G minor, and rootless voicings lost their tonic the same way),
// plus how often its tonic triad is the triad a bar sounds, a phrase's first bar counting four
// times: a minor loop i–VI–III–VII holds exactly the notes of its relative major's vi–IV–I–V, and
// only where its chords fall tells the two apart. Bars that sound no chord (a bass line alone,
// power chords, whose third is missing or a mere partial) speak through their bass: the note it
// plays on the one, and which third above that note it plays in those bars; where no bass sounds
// (an intro, a breakdown), power chords speak through their root. A triad heard where the bass
// drops out is the chord it is read as over the bass elsewhere in the track. The chord or bass note
// the track comes to rest on, held longer than what comes before and after it, counts as a phrase's
// first bar does. Where the track splits into two stretches that hold keys of their own, the longer
// one's key wins.
#include "analysis/key_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "analysis/camelot_key.h"
#include "analysis/chroma.h"
#include "analysis/loudness.h"
#include "analysis/tuning.h"

namespace qv {
namespace {

constexpr int kPitchClasses = 12;
constexpr size_t kMaxReadings = 256;  // bars, or stretches where the bars are unknown
constexpr double kSecondsBetweenReadings = 1.5;
constexpr int32_t kDefaultKeyIndex = 7;  // 8A, Am
constexpr double kLeastTonalSpread = 0.25;
// Two keys in turn, one per stretch, fit their stretches by this much more than the whole
// track's key does, per bar on average, where the track changes key; the stretches of a track
// in one key differ from it by far less.
constexpr double kKeyChangeGain = 0.2;
// How much the tonic triad's share of the bars adds to a key's profile correlation: enough for
// the chords' placement to outweigh the profiles' preference between relative keys (a minor
// loop's notes often fit its relative major's profile better, since the major's tonic is the
// minor's most used note). Not far below what a bar with no chord adds for its bass's note
// (kBassRootWeight): at 1.2, a power-chord loop's tonic bars, once their chord was heard with
// the lead's minor third, counted for less than when they had been read as the bass alone, and
// an afrobeats loop in E minor read G.
constexpr double kTonicTriadWeight = 1.5;
// A phrase's first bar is where a loop's home chord sounds.
constexpr double kPhraseStartWeight = 4.0;
constexpr int64_t kPhraseBars = 8;
// Below this correlation with every triad, a reading sounds no triad: drums alone, a breakdown's
// silence, or a bass line alone. One bass note fits its own major triad through its partials
// (the octave, twelfth and the third two octaves up), and two of its notes fit some triad,
// but both fit at most about 0.75, where the readings of held or struck chords fit at 0.8 and
// above. Read as chords, a minor bass line's bars sounded major triads on every root.
constexpr double kMinTriadFit = 0.75;
// A triad's third must weigh at least this share of the lighter of its root and fifth. Power
// chords sound no third, and what lies there is a partial's leftover or a passing note of the
// lead; read as the triad it barely tilts, every power chord on a bright synth was major.
constexpr double kLeastThird = 0.3;
// How much a bar without a chord adds, per its share of the bars, to the keys whose tonic its
// bass plays on the one: a bass line alone plays the same notes in a minor key and in its
// relative major, and where it lands at the bars' and the phrases' starts is what tells them
// apart (the first bar of a phrase counts as often as for the triads).
constexpr double kBassRootWeight = 2.0;
// How far that share leans to the mode whose third the bass plays: times the bass's minor third
// against its major third above the root, read in the bars that start on that root (in the unit
// chroma of each bar's lowest octave, where no partial of another note lands; the chroma above
// it hears a major third over every bass note). Read over the whole track instead, the third
// of one root was another bar's root: power chords on VI–VII–i lent VI the tonic's note as its
// major third. A tonic the bass never lands on gains nothing from its third.
constexpr double kBassThirdWeight = 2.0;
// A bar's bass sounds where its note on the one weighs at least this share of the reading's
// strongest pitch class; below it lie a kick's or a pad's leftovers.
constexpr double kLeastBass = 0.05;
// A kick's pitch has fallen below the bass's octave and its body decayed this long after it
// strikes.
constexpr double kKickSeconds = 0.1;

// A note sounds as one of a chord's own notes where it weighs at least this share of the
// chord's other notes; a passing note of the lead, a partial or the tail of the last chord lie
// well below.
constexpr double kStruckWithTheChord = 0.5;

using Profile = std::array<double, kPitchClasses>;

// The pitch class that sounds loudest; the first of equals.
size_t loudest_of(const PitchClasses& chroma) {
  return static_cast<size_t>(std::max_element(chroma.begin(), chroma.end()) - chroma.begin());
}

constexpr Profile kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// The least a note in the bass's octave weighs to sound as a bass: kLeastBass of the reading's
// loudest pitch class.
double least_bass(const ChromaReading& reading) {
  return kLeastBass * *std::max_element(reading.all.begin(), reading.all.end());
}

// Centred and scaled to unit length, so that the dot product of two is their Pearson
// correlation. No spread (a silent chroma) gives all zeros, so that every key then scores 0.
PitchClasses centred_unit(const PitchClasses& values) {
  double mean = 0.0;
  for (const double v : values) mean += v / kPitchClasses;
  double norm_squared = 0.0;
  for (const double v : values) norm_squared += (v - mean) * (v - mean);
  PitchClasses unit{};
  if (!(norm_squared > 0.0)) return unit;
  const double norm = std::sqrt(norm_squared);
  for (size_t i = 0; i < values.size(); ++i) unit[i] = (values[i] - mean) / norm;
  return unit;
}

const Profile kMajorUnit = centred_unit(kMajorProfile);
const Profile kMinorUnit = centred_unit(kMinorProfile);

// Pearson correlation of a unit chroma rotated to `tonic` with a unit profile.
double correlation(const PitchClasses& unit, int tonic, const Profile& profile) {
  double score = 0.0;
  for (int d = 0; d < kPitchClasses; ++d) {
    score += unit[static_cast<size_t>((tonic + d) % kPitchClasses)] * profile[static_cast<size_t>(d)];
  }
  return score;
}

// One reading of a bar (two per bar where the bars are known, one per stretch otherwise).
struct Reading {
  ChromaReading chroma;
  bool phrase_start = false;
  int64_t bar = 0;
  // On a bar's downbeat, its lowest octave read again once the kick on the one has died away,
  // and the octave below that, where sub basses sound.
  PitchClasses bass_after_kick{};
  PitchClasses sub_after_kick{};
  // Where only a sub sounds, its octave read again as long after the second beat.
  PitchClasses sub_on_two{};
  // The lowest octave read twice more, centred on the "and" of 2 and of 4, between the kicks:
  // a bass line plays more notes in a bar than the downbeat and the middle hold.
  PitchClasses bass_between{};
};

bool only_a_sub(const Reading& downbeat);

void read_off_the_beat(const DecodedAudio& audio, uint64_t frames, ChromaReader& reader, double downbeat, double bar_frames,
                       std::vector<Reading>& readings);

std::vector<Reading> read_track(const DecodedAudio& audio, uint64_t frames, std::optional<BarClock> bars) {
  ChromaReader reader(audio.sample_rate);
  // Against the track's own tuning: a record mastered at 432 Hz sits 32 cents flat, past the
  // reach of the tempered pitches of 440.
  reader.set_reference_hz(estimate_reference_hz(audio, frames, reader));
  const auto span = static_cast<double>(reader.span_frames());
  const double rate = audio.sample_rate == 0 ? 44100.0 : audio.sample_rate;
  std::vector<Reading> readings;
  if (bars && bars->bpm > 0.0 && std::isfinite(bars->bpm)) {
    const double bar_frames = 4.0 * 60.0 / bars->bpm * rate;
    const auto first_beat = static_cast<double>(bars->first_beat_frame);
    const auto first_bar = static_cast<int64_t>(-std::floor(first_beat / bar_frames));
    const auto bar_count = static_cast<int64_t>(std::ceil((static_cast<double>(frames) - first_beat) / bar_frames)) - first_bar;
    const int64_t stride = std::max<int64_t>(1, (bar_count + static_cast<int64_t>(kMaxReadings) - 1) / static_cast<int64_t>(kMaxReadings));
    for (int64_t bar = first_bar; bar < first_bar + bar_count; bar += stride) {
      const double downbeat = first_beat + static_cast<double>(bar) * bar_frames;
      if (downbeat >= static_cast<double>(frames)) break;
      const bool phrase_start = (bar % kPhraseBars + kPhraseBars) % kPhraseBars == 0;
      const auto read_from = [&](double start) {
        readings.push_back({reader.read(audio, static_cast<uint64_t>(std::max(0.0, start))), phrase_start, bar});
      };
      read_from(downbeat);
      Reading& on_the_one = readings.back();
      const auto after_kick = static_cast<uint64_t>(std::max(0.0, downbeat + kKickSeconds * rate));
      on_the_one.bass_after_kick = reader.read_bass(audio, after_kick, &on_the_one.sub_after_kick);
      if (only_a_sub(on_the_one)) {
        reader.read_bass(audio, after_kick + static_cast<uint64_t>(0.25 * bar_frames), &on_the_one.sub_on_two);
      }
      for (const double between : {0.375, 0.875}) {
        const double start = downbeat + between * bar_frames - span / 2.0;
        if (start >= static_cast<double>(frames)) break;
        const PitchClasses notes = reader.read_bass(audio, static_cast<uint64_t>(std::max(0.0, start)));
        for (size_t i = 0; i < notes.size(); ++i) on_the_one.bass_between[i] += notes[i];
      }
      const double middle = downbeat + 0.5 * bar_frames - span / 2.0;
      if (middle < static_cast<double>(frames)) read_from(middle);
      read_off_the_beat(audio, frames, reader, downbeat, bar_frames, readings);
    }
  } else {
    const double stretch = std::max(0.0, static_cast<double>(frames) - span);
    const size_t count = std::clamp<size_t>(static_cast<size_t>(stretch / (kSecondsBetweenReadings * rate)) + 1, 1, kMaxReadings);
    for (size_t i = 0; i < count; ++i) {
      const double start = count == 1 ? 0.0 : stretch * static_cast<double>(i) / static_cast<double>(count - 1);
      readings.push_back({reader.read(audio, static_cast<uint64_t>(start)), false, static_cast<int64_t>(i)});
    }
  }
  return readings;
}

// The triad a reading sounds (0 to 11 major on that root, 12 to 23 minor on root − 12; −1 when
// no triad fits: drums alone, silence) and how well it fits.
struct Triad {
  int index = -1;
  double fit = 0.0;
};

Triad best_triad(const PitchClasses& chroma) {
  static const std::array<PitchClasses, 24> kTriads = [] {
    std::array<PitchClasses, 24> triads{};
    for (int root = 0; root < 12; ++root) {
      for (const bool minor : {false, true}) {
        PitchClasses t{};
        for (const int step : {0, minor ? 3 : 4, 7}) t[static_cast<size_t>((root + step) % 12)] = 1.0;
        triads[static_cast<size_t>(root + (minor ? 12 : 0))] = centred_unit(t);
      }
    }
    return triads;
  }();
  // A minor or major seventh chord, its ninth often above it, fits no triad that closely: its
  // further notes lie outside every triad. Where no triad fits, the four notes stacked in thirds
  // from its root name it (F sharp minor with its seventh and ninth is F sharp minor, not the
  // A major or C sharp minor it holds).
  static const std::array<PitchClasses, 24> kSevenths = [] {
    std::array<PitchClasses, 24> sevenths{};
    for (int root = 0; root < 12; ++root) {
      for (const bool minor : {false, true}) {
        PitchClasses t{};
        for (const int step : {0, minor ? 3 : 4, 7, minor ? 10 : 11}) t[static_cast<size_t>((root + step) % 12)] = 1.0;
        sevenths[static_cast<size_t>(root + (minor ? 12 : 0))] = centred_unit(t);
      }
    }
    return sevenths;
  }();
  const PitchClasses unit = centred_unit(chroma);
  Triad best{-1, kMinTriadFit};
  for (size_t t = 0; t < kTriads.size(); ++t) {
    double fit = 0.0;
    for (size_t i = 0; i < unit.size(); ++i) fit += unit[i] * kTriads[t][i];
    if (fit > best.fit) best = Triad{static_cast<int>(t), fit};
  }
  if (best.index < 0) {
    for (size_t t = 0; t < kSevenths.size(); ++t) {
      double fit = 0.0;
      for (size_t i = 0; i < unit.size(); ++i) fit += unit[i] * kSevenths[t][i];
      if (fit > best.fit) best = Triad{static_cast<int>(t), fit};
    }
  }
  // A dominant seventh (the major triad with its minor seventh) fits neither, and read as no
  // chord, the bar spoke through a bass that could be the last chord's still ringing (a minor
  // loop's VII7 after its III took III's root, and III then rested there). One bright note's
  // partials sound the same shape (its twelfth, its third two octaves up and its 7th harmonic
  // near its minor seventh), but the chroma leaves out a 7th harmonic, which lies 31 cents flat
  // of where a played seventh sits, and a lone note's major third is its harmonic's leftover.
  // The shape's third must be struck with it, as loud as half its loudest note: a bass line
  // alone that moves between a root and its minor seventh (C and B flat, its partials
  // filling in G and a trace of E) sounds the other three notes, and read as the dominant, a
  // minor key's bass riff made its tonic major.
  static const std::array<PitchClasses, 12> kDominants = [] {
    std::array<PitchClasses, 12> dominants{};
    for (int root = 0; root < 12; ++root) {
      PitchClasses t{};
      for (const int step : {0, 4, 7, 10}) t[static_cast<size_t>((root + step) % 12)] = 1.0;
      dominants[static_cast<size_t>(root)] = centred_unit(t);
    }
    return dominants;
  }();
  if (best.index < 0) {
    for (size_t t = 0; t < kDominants.size(); ++t) {
      double fit = 0.0;
      for (size_t i = 0; i < unit.size(); ++i) fit += unit[i] * kDominants[t][i];
      const double loudest = std::max({chroma[t], chroma[(t + 7) % 12], chroma[(t + 10) % 12]});
      if (fit > best.fit && chroma[(t + 4) % 12] >= kStruckWithTheChord * loudest) best = Triad{static_cast<int>(t), fit};
    }
  }
  if (best.index >= 0) {
    const int root = best.index % 12;
    const double third = chroma[static_cast<size_t>((root + (best.index < 12 ? 4 : 3)) % 12)];
    const double frame = std::min(chroma[static_cast<size_t>(root)], chroma[static_cast<size_t>((root + 7) % 12)]);
    if (third < kLeastThird * frame) return Triad{};
  }
  return best;
}

// The triad a reading sounds, or the one a fifth below it in the same mode where the reading
// without its twelfths names that one: the twelfths of a triad's notes are the notes of the
// triad on its fifth, and a bright sound's twelfths (a square's above all) can outweigh the
// notes played, so that bars of I on squares read as V (I-IV-I-V then read in the key of V).
Triad heard_triad(const ChromaReading& reading) {
  const Triad heard = best_triad(reading.all);
  if (heard.index < 0) return heard;
  const Triad played = best_triad(reading.without_twelfths);
  const bool a_fifth_below = played.index >= 0 && played.index % 12 == (heard.index % 12 + 5) % kPitchClasses;
  return a_fifth_below && (played.index < 12) == (heard.index < 12) ? played : heard;
}

// Whether a triad holds a pitch class among its three notes.
bool holds(const Triad& triad, int pitch_class) {
  const int root = triad.index % 12;
  for (const int step : {0, triad.index < 12 ? 4 : 3, 7}) {
    if ((root + step) % kPitchClasses == pitch_class) return true;
  }
  return false;
}

// The chord a downbeat sounds under the last bar's root, which still rings there (its bass held
// over the bar line, its pad's release) as the fifth of the triad the downbeat is heard as: the
// triad a third below, where the downbeat without that note sounds it and its root weighs at
// least kStruckWithTheChord of the heard triad's root and third. The heard triad and the
// ringing note stack up to a seventh chord on that root, and the new chord was struck with its
// root: a minor chord with its seventh after the chord on its seventh (i7 after VII7) holds its
// relative major's triad whole, the ring makes that triad's fifth the loudest note on the one,
// and its own root only as loud as the triad's notes then tipped it to the relative major.
// Otherwise none: a lone trace of the note below (a lead's passing note, a partial) leaves the
// triad as heard.
Triad under_the_ring(const PitchClasses& chroma, const Triad& heard, int ring) {
  const int root = heard.index % 12;
  const bool major = heard.index < 12;
  if ((root + 7) % kPitchClasses != ring) return {};
  const int lower = (root + (major ? 9 : 8)) % kPitchClasses;
  const double struck = std::min(chroma[static_cast<size_t>(root)], chroma[static_cast<size_t>((root + (major ? 4 : 3)) % kPitchClasses)]);
  if (chroma[static_cast<size_t>(lower)] < kStruckWithTheChord * struck) return {};
  PitchClasses without = chroma;
  without[static_cast<size_t>(ring)] = 0.0;
  const Triad under = best_triad(without);
  return under.index == lower + (major ? 12 : 0) ? under : Triad{};
}

// Where neither the downbeat's reading nor the middle's hears a chord, the chords may be struck
// off the beat alone, short, as cumbia's accordion, a reggae guitar's skank or a jazz pianist's
// comping play them: at slow tempos a reading from the downbeat ends before the "and" of 1 and
// the middle's spans the third beat, so that such a bar's chord went unheard and its key was
// read from the bass alone. The bar is read once more, centred on the "and" of 2, and the
// reading joins the bar's where it hears a triad that holds the note the bass plays on the one:
// a chord over its bass, where a bass line's passing notes and their partials sound none.
void read_off_the_beat(const DecodedAudio& audio, uint64_t frames, ChromaReader& reader, double downbeat, double bar_frames,
                       std::vector<Reading>& readings) {
  const size_t n = readings.size();
  if (n < 2 || readings[n - 2].bar != readings[n - 1].bar) return;
  if (best_triad(readings[n - 2].chroma.all).index >= 0 || best_triad(readings[n - 1].chroma.all).index >= 0) return;
  const PitchClasses& bass = readings[n - 2].chroma.bass;
  const auto root = static_cast<int>(loudest_of(bass));
  if (!(bass[static_cast<size_t>(root)] > 0.0)) return;
  const double start = downbeat + 0.375 * bar_frames - static_cast<double>(reader.span_frames()) / 2.0;
  if (start >= static_cast<double>(frames)) return;
  Reading off{reader.read(audio, static_cast<uint64_t>(std::max(0.0, start))), readings[n - 1].phrase_start, readings[n - 1].bar};
  const Triad heard = best_triad(off.chroma.all);
  // A bass note's own partials (its octave, twelfth and third two octaves up) sound the major
  // triad on it: a triad whose root the bass plays off the beat is the bass line itself.
  if (heard.index < 0 || !holds(heard, root) || off.chroma.bass[static_cast<size_t>(heard.index % 12)] > 0.0) return;
  // Struck off the beat, the chord's third is missing from the downbeat's reading, as the third
  // of a power chord is; a chord held through the bar sounds it there too.
  const PitchClasses& one = readings[n - 2].chroma.all;
  const int triad_root = heard.index % 12;
  const double third = one[static_cast<size_t>((triad_root + (heard.index < 12 ? 4 : 3)) % kPitchClasses)];
  const double frame = std::min(one[static_cast<size_t>(triad_root)], one[static_cast<size_t>((triad_root + 7) % kPitchClasses)]);
  if (third >= kLeastThird * frame) return;
  readings.insert(readings.end() - 1, off);
}

struct ChordRoot {
  int root = 0;
  bool major = true;
};

// A triad a fifth above a lone bass note is the top of a ninth chord on that note, its fifth,
// seventh and ninth (C sharp minor over F sharp is F sharp minor with its seventh and ninth, E
// major over A is A major with its seventh and ninth, B minor over E is E's dominant ninth), where
// one third above the bass sounds in the chord at least half as strongly as the triad's weakest
// note and the other third does not: that third is the chord's own and says its mode. A rootless
// voicing's third lies there; over a pedal a fifth below, no third of the pedal sounds, and the
// triad stays the chord it is.
constexpr double kNinthsThird = 0.5;
std::optional<ChordRoot> ninth_chord_on(int bass, const Triad& triad, const PitchClasses& chroma) {
  const int root = triad.index % 12;
  double weakest = chroma[static_cast<size_t>(root)];
  for (const int step : {triad.index < 12 ? 4 : 3, 7}) weakest = std::min(weakest, chroma[static_cast<size_t>((root + step) % kPitchClasses)]);
  const double minor_third = chroma[static_cast<size_t>((bass + 3) % kPitchClasses)];
  const double major_third = chroma[static_cast<size_t>((bass + 4) % kPitchClasses)];
  const bool major = major_third > minor_third;
  const double third = std::max(minor_third, major_third);
  if (!(third >= kNinthsThird * weakest) || std::min(minor_third, major_third) >= kNinthsThird * third) return std::nullopt;
  return ChordRoot{bass, major};
}

// The chord a triad sounds over a bass that plays one note alone: where that note lies a third
// below the triad's root, the triad is the upper part of a seventh chord on it (E minor over C
// is C major with its seventh, C major over A is A minor with its seventh), as rootless voicings
// leave the root to the bass; where it lies a fifth below, the triad may be the top of a ninth
// chord on it. Where the bass plays the triad's root, the triad is the chord.
// Otherwise (no bass in the lowest octave, a sub bass below it, a bass of several notes, or one
// on another of the chord's notes or still on the last chord's root) the chord's own notes say
// it: a note a third below the triad's root that sounds as strongly as the triad's weakest note
// is the seventh chord's root, a chord being stacked in thirds from its root (F sharp minor
// with its seventh holds A major whole, and read as A major the loop's i was its III).
ChordRoot over_its_bass(const Triad& triad, const PitchClasses& bass, const PitchClasses& chroma) {
  const int root = triad.index % 12;
  const bool major = triad.index < 12;
  int sounding = 0;
  size_t note = 0;
  for (size_t i = 0; i < bass.size(); ++i) {
    if (bass[i] > 0.0) {
      ++sounding;
      note = i;
    }
  }
  if (sounding == 1) {
    const int below = (root - static_cast<int>(note) + kPitchClasses) % kPitchClasses;
    if (below == 0) return {root, major};
    if (!major && below == 4) return {static_cast<int>(note), true};
    if (major && below == 3) return {static_cast<int>(note), false};
    if (below == 7) {
      if (const std::optional<ChordRoot> ninth = ninth_chord_on(static_cast<int>(note), triad, chroma)) return *ninth;
    }
  }
  const auto lower = static_cast<size_t>((root + (major ? 9 : 8)) % kPitchClasses);
  double weakest = chroma[static_cast<size_t>(root)];
  for (const int step : {major ? 4 : 3, 7}) weakest = std::min(weakest, chroma[static_cast<size_t>((root + step) % kPitchClasses)]);
  if (chroma[lower] >= weakest) return {static_cast<int>(lower), !major};
  return {root, major};
}

// How many pitch classes sound in a bar's lowest octave.
int notes_in(const PitchClasses& bass) {
  return static_cast<int>(std::count_if(bass.begin(), bass.end(), [](double v) { return v > 0.0; }));
}

// Whether the bar's bass octave holds no single note on the one (a kick's body there is none)
// and none once the kick has died: what bass there is sounds below it, as hip-hop's and
// dubstep's sine subs and 808s often do.
bool only_a_sub(const Reading& downbeat) {
  return notes_in(downbeat.chroma.bass_notes) != 1 && notes_in(downbeat.bass_after_kick) == 0;
}

// A sub bass on the kick's pitch merges with the kick's tail into one peak that stands at least
// this many times as high as the tail alone does.
constexpr double kOverTheKick = 2.0;

// For each pitch class, the height under which a note in the octave below the bass's is the
// kick's tail alone, 0 where no drum sounds. The tail's pitch classes are those in at least
// three quarters of the bars where that octave sounds at all, whatever their chord: a drum is
// tuned once, while a bass line moves with the chords (a bass that holds one note all along
// loses nothing it said before). Under kOverTheKick times the tail's median height in the bars
// where the octave holds another note beside it, a note there is the tail; above, a sub sounds
// on it too. Kicks are often tuned to the key's root, and dropped as the drum's, a sub on the
// tonic left the tonic's bars without their root (a G sharp minor loop's rootless i chords over
// a house kick ringing at G sharp read as D sharp minor). Where the pitch never sounds beside
// another note, no height tells the sub from the tail, and the note is the tail's.
std::array<double, kPitchClasses> kick_tail_heights(const std::vector<Reading>& readings) {
  std::array<int, kPitchClasses> bars_with{};
  std::array<std::vector<double>, kPitchClasses> beside_another{};
  int bars = 0;
  for (size_t r = 0; r < readings.size(); ++r) {
    const PitchClasses& sub = readings[r].sub_after_kick;
    const int notes = notes_in(sub);
    if ((r > 0 && readings[r].bar == readings[r - 1].bar) || notes == 0) continue;
    ++bars;
    const bool several = notes > 1;
    for (size_t i = 0; i < bars_with.size(); ++i) {
      if (!(sub[i] > 0.0)) continue;
      ++bars_with[i];
      if (several) beside_another[i].push_back(sub[i]);
    }
  }
  std::array<double, kPitchClasses> tail{};
  for (size_t i = 0; i < tail.size(); ++i) {
    if (bars == 0 || 4 * bars_with[i] < 3 * bars) continue;
    std::vector<double>& heights = beside_another[i];
    if (heights.empty()) {
      tail[i] = std::numeric_limits<double>::infinity();
      continue;
    }
    const auto median = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), median, heights.end());
    tail[i] = kOverTheKick * *median;
  }
  return tail;
}

// The bass a bar's chord sounds over: the note its lowest octave holds on the one (but for a kick's
// body, which bears no twelfth: a C sharp minor loop whose house kick swept through C on every
// downbeat, under a square bass that sounds no octave to name its own note there, read its rootless
// i chords as their upper triad, G sharp minor), or where it holds no note or several there, what
// it holds once the kick has died. A kick's pitch falls through the bass's octave in its first tens
// of milliseconds and leaves a false note or hides the bass in the reading from the downbeat, and
// many basses play off the kick (on a beat's last triplet, on the off-beat). Where neither holds a
// note, the octave below, but for the kick's own pitches: a sine sub below C2 is the only root a
// rootless voicing over it has. A sub holds its note through the bar while the kick's tail dies
// away, but a long kick (an 808's, a hip-hop kick's) still rings there after the one, a semitone
// from the sub where the two merge into one peak at the kick's pitch, or stands beside it as a
// second note: where that reading holds no single note but the kick's, the note the octave holds on
// the second beat is the sub's.
PitchClasses bass_under_the_chord(const Reading& downbeat, const std::array<double, kPitchClasses>& kick_tail) {
  if (notes_in(downbeat.chroma.bass_notes) == 1) return downbeat.chroma.bass_notes;
  if (!only_a_sub(downbeat)) return downbeat.bass_after_kick;
  const auto without_the_drum = [&](PitchClasses sub) {
    for (size_t i = 0; i < sub.size(); ++i) {
      if (sub[i] < kick_tail[i]) sub[i] = 0.0;
    }
    return sub;
  };
  const PitchClasses after_kick = without_the_drum(downbeat.sub_after_kick);
  if (notes_in(after_kick) == 1) return after_kick;
  // Where nothing plays there (a breakdown), the octave holds only the noise floor's maxima.
  PitchClasses on_two = without_the_drum(downbeat.sub_on_two);
  const double least = least_bass(downbeat.chroma);
  for (double& note : on_two) {
    if (note <= least) note = 0.0;
  }
  return notes_in(on_two) == 1 ? on_two : after_kick;
}

// Congas, bongos, toms and timbales are tuned once and strike their pitches in bar after bar
// whatever the chord, where the notes of the music come and go with the chords: a cumbia's
// congas on A and E tilted keys that hold neither (C minor read C major, D flat major C sharp
// minor). A pitch class that sounds as a drum's skin (a tone without harmonics) in
// at least half the readings is a drum's, and what of it sounds so is left out of every reading,
// but for readings that hold nothing else (a test tone, a sine held alone).
constexpr double kDrumReadings = 0.5;
void without_the_drums_pitches(std::vector<Reading>& readings) {
  std::array<size_t, kPitchClasses> sounding{};
  for (const Reading& r : readings) {
    for (size_t i = 0; i < sounding.size(); ++i) sounding[i] += r.chroma.skins[i] > 0.0;
  }
  for (Reading& r : readings) {
    ChromaReading notes = r.chroma;
    for (size_t i = 0; i < sounding.size(); ++i) {
      if (static_cast<double>(sounding[i]) < kDrumReadings * static_cast<double>(readings.size())) continue;
      notes.all[i] = std::max(0.0, notes.all[i] - r.chroma.skins[i]);
      notes.without_twelfths[i] = std::max(0.0, notes.without_twelfths[i] - r.chroma.skins[i]);
    }
    if (std::any_of(notes.all.begin(), notes.all.end(), [](double v) { return v > 0.0; })) r.chroma = notes;
  }
}

// The root a bar without a chord stands on: the note its bass plays on the one, or where its lowest
// octave holds no note there, the one note it holds once the kick has died. Many basses come in
// after the downbeat (afrobeats' and dembow's 3-3-2, a line that answers the kick), and the bar's
// first note is its root; a reading from the downbeat alone heard only the kick, and the bar, a
// phrase's first above all, said nothing of its key. Nor does a kick's body, a hump over which no
// twelfth sounds, play a note on the one: read as the bar's root, it put the kick's note under
// power chords (a techno loop in G minor whose phrases open on the tonic's power chord heard them
// open on A flat, and read B flat major). A note in that octave under kLeastBass of the reading's
// loudest is a leftover, not a bass: in a breakdown, where the bass drops out under power chords,
// such traces named a new root in every bar.
std::optional<size_t> chordless_root(const Reading& downbeat) {
  const PitchClasses& on_the_one = downbeat.chroma.bass_notes;
  const size_t root = loudest_of(on_the_one);
  if (on_the_one[root] > least_bass(downbeat.chroma)) return root;
  const PitchClasses& after = downbeat.bass_after_kick;
  if (notes_in(after) != 1) return std::nullopt;
  return loudest_of(after);
}

// The root of the power chord a bar without a triad and without a bass sounds (a breakdown's or
// an intro's power chords, over no bass), and how far its bar leans to the minor third above
// it (its minor third less its major third, in the unit chroma of the bar): the two loudest
// pitch classes of the bar's readings without their twelfths lie a fifth apart, the weaker at
// least kPowerChordFifth of the stronger. A lone bright note's twelfth sounds a fifth over it
// too, which is why the twelfths are left out. The bar speaks through that root as a bar of a
// bass line alone speaks through its bass; left silent, a breakdown's power chords, a phrase's
// first bar among them, said nothing of the key, and a minor loop of power chords read as its
// relative major.
constexpr double kPowerChordFifth = 0.3;
struct Rooted {
  size_t root = 0;
  double lean = 0.0;
};
std::optional<Rooted> power_chord_root(const std::vector<Reading>& readings, size_t first, size_t end) {
  PitchClasses notes{};
  for (size_t r = first; r < end; ++r) {
    for (size_t i = 0; i < notes.size(); ++i) notes[i] += readings[r].chroma.without_twelfths[i];
  }
  const size_t loudest = loudest_of(notes);
  if (!(notes[loudest] > 0.0)) return std::nullopt;
  PitchClasses others = notes;
  others[loudest] = 0.0;
  const size_t next = loudest_of(others);
  if (notes[next] < kPowerChordFifth * notes[loudest]) return std::nullopt;
  size_t root = 0;
  if (next == (loudest + 7) % kPitchClasses) {
    root = loudest;
  } else if (loudest == (next + 7) % kPitchClasses) {
    root = next;
  } else {
    return std::nullopt;
  }
  const PitchClasses unit = centred_unit(notes);
  return Rooted{root, unit[(root + 3) % kPitchClasses] - unit[(root + 4) % kPitchClasses]};
}

// What the bars say, summed from the first bar to each bar, so that any stretch of bars is
// scored as quickly as the whole track: the chroma, for each key the phrase-weighted count of
// bars whose triad is its tonic triad, and what the bass plays in the bars without a chord. A
// bar's triad is the clearer of its readings': stabs sound only from the downbeat on, while a
// bass that anticipates the bar line (dembow's 808) muddies the downbeat with the last chord's
// root. But where the downbeat hears a new triad that still holds the last bar's root, and the
// middle one without it, the bar's triad is the middle's: the last chord rings into the bar
// (its release, its reverb, its bass), and where it is the new chord's seventh the two blend
// into the triad a third above (E minor with its seventh, after D, sounds G major on the one).
// Where the middle holds it too (the seventh held through the bar), the downbeat is read without
// the ringing note (under_the_ring).
// A bar without a chord has the root its bass plays on the one, read from the downbeat, or with
// no bass, the root of the power chord it sounds.
class BarEvidence {
 public:
  explicit BarEvidence(const std::vector<Reading>& readings) {
    sums_.push_back({});
    std::vector<Harmony> sounded;  // what each bar sounds
    std::vector<Voiced> voiced;    // each bar's triad and the chord it is read as
    Triad last_triad;              // the last bar's
    const std::array<double, kPitchClasses> kick_tail = kick_tail_heights(readings);
    for (size_t first = 0; first < readings.size();) {
      size_t end = first + 1;
      while (end < readings.size() && readings[end].bar == readings[first].bar) ++end;
      Sums sums = sums_.back();
      const double weight = readings[first].phrase_start ? kPhraseStartWeight : 1.0;
      sums.weight += weight;
      Triad triad;
      PitchClasses bass{};
      for (size_t r = first; r < end; ++r) {
        const ChromaReading& chroma = readings[r].chroma;
        for (size_t i = 0; i < bass.size(); ++i) {
          sums.chroma[i] += chroma.without_twelfths[i];
          bass[i] += chroma.bass[i] + readings[r].bass_between[i];
        }
        const Triad heard = heard_triad(chroma);
        if (heard.index >= 0 && (triad.index < 0 || heard.fit > triad.fit)) triad = heard;
      }
      if (end - first > 1) {
        const Triad downbeat = heard_triad(readings[first].chroma);
        const Triad middle = heard_triad(readings[end - 1].chroma);
        // Where the downbeat and a later reading hear a triad on the same root in opposite modes,
        // the downbeat's holds: chords strike there, and later in the bar a stab may have died
        // and left the bass alone, whose own partials (its twelfth and its third two octaves up)
        // sound the major triad on it. A minor ninth groove in E read E major in its tonic's bars.
        if (downbeat.index >= 0 && triad.index >= 0 && triad.index != downbeat.index && triad.index % 12 == downbeat.index % 12) {
          triad = downbeat;
        }
        if (last_triad.index >= 0 && downbeat.index >= 0 && middle.index >= 0 && downbeat.index != last_triad.index &&
            holds(downbeat, last_triad.index % 12) && !holds(middle, last_triad.index % 12)) {
          triad = middle;
        } else if (last_triad.index >= 0 && downbeat.index >= 0 && downbeat.index != last_triad.index) {
          const Triad under = under_the_ring(readings[first].chroma.all, downbeat, last_triad.index % 12);
          if (under.index >= 0) triad = under;
        }
      }
      last_triad = triad;
      const PitchClasses& on_the_one = readings[first].chroma.bass;
      const size_t root = loudest_of(on_the_one);
      if (triad.index >= 0) {
        const PitchClasses under = bass_under_the_chord(readings[first], kick_tail);
        const ChordRoot chord = over_its_bass(triad, under, readings[first].chroma.all);
        const int32_t key = key_for_tonic(chord.root, chord.major).key_index;
        sums.tonic_triads[static_cast<size_t>(key)] += weight;
        sounded.push_back({readings[first].bar, key, 0.0});
        const double least = least_bass(readings[first].chroma);
        const bool bass_sounds = on_the_one[root] > least;
        const bool sub_sounds = only_a_sub(readings[first]) && *std::max_element(under.begin(), under.end()) > least;
        voiced.push_back({triad.index, key, bass_sounds, weight, sub_sounds});
      } else if (const std::optional<size_t> bass_root = chordless_root(readings[first])) {
        sums.bass_roots[*bass_root] += weight;
        const PitchClasses line = centred_unit(bass);
        const double lean = line[(*bass_root + 3) % 12] - line[(*bass_root + 4) % 12];
        sums.bass_thirds[*bass_root] += weight * lean;
        sounded.push_back({readings[first].bar, kBassOnly + static_cast<int32_t>(*bass_root), lean});
        voiced.push_back({});
      } else if (const std::optional<Rooted> power = power_chord_root(readings, first, end)) {
        sums.bass_roots[power->root] += weight;
        sums.bass_thirds[power->root] += weight * power->lean;
        sounded.push_back({readings[first].bar, kBassOnly + static_cast<int32_t>(power->root), power->lean});
        voiced.push_back({});
      } else {
        sounded.push_back({readings[first].bar, -1, 0.0});
        voiced.push_back({});
      }
      sums_.push_back(sums);
      first = end;
    }
    read_as_over_the_bass(voiced, sounded);
    credit_the_rest(sounded);
    credit_the_dominants(sounded);
  }

  size_t bars() const { return sums_.size() - 1; }
  PitchClasses chroma(size_t from, size_t to) const { return difference(sums_[to].chroma, sums_[from].chroma); }
  // Each key's score over bars [from, to): the Pearson correlation of their chroma with its
  // profile, plus its tonic triad's share of them, plus the share of them without a chord whose
  // bass starts on its tonic, leaning to the mode of the third their bass plays.
  std::array<double, 24> scores(size_t from, size_t to) const {
    const Sums& a = sums_[from];
    const Sums& b = sums_[to];
    const PitchClasses unit = centred_unit(difference(b.chroma, a.chroma));
    const double weight = b.weight - a.weight;
    const auto share_of = [&](double count) { return weight > 0.0 ? count / weight : 0.0; };
    std::array<double, 24> scores{};
    for (int tonic = 0; tonic < kPitchClasses; ++tonic) {
      const auto t = static_cast<size_t>(tonic);
      const double rooted = b.bass_roots[t] - a.bass_roots[t];
      const double minor_third = rooted > 0.0 ? (b.bass_thirds[t] - a.bass_thirds[t]) / rooted : 0.0;
      const double roots = share_of(rooted);
      for (const bool major : {false, true}) {
        const auto index = static_cast<size_t>(key_for_tonic(tonic, major).key_index);
        scores[index] = correlation(unit, tonic, major ? kMajorUnit : kMinorUnit) +
                        kTonicTriadWeight * share_of(b.tonic_triads[index] - a.tonic_triads[index]) +
                        roots * (kBassRootWeight + kBassThirdWeight * (major ? -minor_third : minor_third));
      }
    }
    return scores;
  }

 private:
  // What a bar sounds: a chord (its key index: 0 to 11 minor, 12 to 23 major), or, with no
  // chord, the bass's root on the one (kBassOnly + its pitch class) and the lean of the bass's
  // third above it; −1 for neither.
  static constexpr int32_t kBassOnly = 24;
  struct Harmony {
    int64_t bar;
    int32_t label;
    double lean;
  };
  static int32_t root_of(const Harmony& h) {
    if (h.label < 0) return -1;
    return h.label >= kBassOnly ? h.label - kBassOnly : key_table_row(h.label).tonic;
  }
  // A bar's triad (its index as best_triad gives it, −1 for none), the chord it is read as (a key
  // index), whether a bass sounds under it, the bar's weight, and whether only a sub below the
  // bass's octave sounds under it: such a bar keeps the chord the sub makes of it, but what a sub
  // makes of a voicing, less sure of its note (a kick's tail lies there too), teaches no other
  // bar.
  struct Voiced {
    int triad = -1;
    int32_t chord = -1;
    bool over_a_bass = false;
    double weight = 0.0;
    bool over_a_sub = false;
  };
  struct Sums {
    PitchClasses chroma{};
    std::array<double, 24> tonic_triads{};
    PitchClasses bass_roots{};  // the chordless bars, by the bass's note on the one
    PitchClasses bass_thirds{};  // by that note, its bars' minor third less their major third
    double weight = 0.0;
  };
  // The chord a track rests on is where its cadences arrive, and a cadence arrives on the tonic:
  // ii–V–I–I, VI–VII–i–i, a bass line that climbs to its root and stays. A run of bars on one root
  // that lasts longer than the runs before and after it rests; where a root rests three times or
  // more, and at least twice as often as any other that rests among its rests, each of its rests
  // counts, at its last bar, as a phrase's first bar does. A loop whose chords last as long as each
  // other rests nowhere, and one misread bar now and then makes rests on every root alike. Rests
  // on another root that all come before the first or after the last of a root's rests are
  // another stretch's: a track that changes key rests on each key's tonic in turn, and counted
  // against each other, the two rests' counts left both tonics uncredited (the 18 bars of C sharp
  // minor before the change to G sharp minor then read as A major, whose loop starts on A).
  void credit_the_rest(const std::vector<Harmony>& bars) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t from = 0; from < bars.size();) {
      size_t to = from + 1;
      while (to < bars.size() && root_of(bars[to]) == root_of(bars[from]) && bars[to].bar == bars[to - 1].bar + 1) ++to;
      runs.emplace_back(from, to);
      from = to;
    }
    const auto length = [&](size_t r) { return root_of(bars[runs[r].first]) < 0 ? size_t{0} : runs[r].second - runs[r].first; };
    // A held major chord that goes on to the minor chord a fifth below is that minor key's
    // dominant, with its leading tone, and its rest is a half cadence that belongs to the chord
    // it resolves to (i–iv–V–V).
    const auto resolved = [&](size_t r) {
      const Harmony& held = bars[runs[r].second - 1];
      if (r + 1 >= runs.size() || held.label < 12 || held.label >= kBassOnly) return r;
      const Harmony& next = bars[runs[r + 1].first];
      const bool falls_a_fifth = next.bar == held.bar + 1 && next.label >= 0 && next.label < 12 &&
                                 root_of(next) == (root_of(held) + 5) % kPitchClasses;
      return falls_a_fifth ? r + 1 : r;
    };
    std::vector<size_t> rests;
    std::array<int, kPitchClasses> count{};
    // Each root's first and last rest, by their order among the rests.
    std::array<size_t, kPitchClasses> first_rest{};
    std::array<size_t, kPitchClasses> last_rest{};
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t here = length(r);
      if (here < 2 || (r > 0 && length(r - 1) >= here) || (r + 1 < runs.size() && length(r + 1) >= here)) continue;
      rests.push_back(resolved(r));
      const auto root = static_cast<size_t>(root_of(bars[runs[rests.back()].first]));
      if (count[root]++ == 0) first_rest[root] = rests.size() - 1;
      last_rest[root] = rests.size() - 1;
    }
    const auto credited = [&](size_t root) {
      if (count[root] < 3) return false;
      for (size_t other = 0; other < count.size(); ++other) {
        const bool among = other != root && count[other] > 0 && first_rest[other] <= last_rest[root] &&
                           first_rest[root] <= last_rest[other];
        if (among && 2 * count[other] > count[root]) return false;
      }
      return true;
    };
    for (const size_t r : rests) {
      const auto [from, to] = runs[r];
      const auto root = static_cast<size_t>(root_of(bars[from]));
      if (!credited(root)) continue;
      const Harmony& last = bars[to - 1];
      double lean = 0.0;
      for (size_t i = from; i < to; ++i) lean += bars[i].lean / static_cast<double>(to - from);
      add_from(to, last.label < kBassOnly ? last.label : -1, root, lean, kPhraseStartWeight);
    }
  }
  // An intro or a breakdown plays the loop's chords without its bass, and a voicing that leaves
  // the root to the bass then sounds only its upper triad (D flat major with its seventh and
  // ninth, without its D flat, is F minor with its seventh): read alone, the loop's tonic was its
  // iii. A triad that sounds with no bass under it is read as the chord it is read as in most of
  // the bars where it sounds over a bass, the same voicing being the same chord.
  void read_as_over_the_bass(const std::vector<Voiced>& bars, std::vector<Harmony>& sounded) {
    std::array<std::array<int, 24>, 24> read_as{};  // by triad, the chords it was read as over a bass
    std::array<int, 24> over_a_bass{};
    for (const Voiced& v : bars) {
      if (v.triad < 0 || !v.over_a_bass) continue;
      ++over_a_bass[static_cast<size_t>(v.triad)];
      ++read_as[static_cast<size_t>(v.triad)][static_cast<size_t>(v.chord)];
    }
    for (size_t b = 0; b < bars.size(); ++b) {
      const Voiced& v = bars[b];
      if (v.triad < 0 || v.over_a_bass || v.over_a_sub) continue;
      const std::array<int, 24>& chords = read_as[static_cast<size_t>(v.triad)];
      const auto most = static_cast<int32_t>(std::max_element(chords.begin(), chords.end()) - chords.begin());
      if (most == v.chord || 2 * chords[static_cast<size_t>(most)] <= over_a_bass[static_cast<size_t>(v.triad)]) continue;
      add_from(b + 1, v.chord, 0, 0.0, -v.weight);
      add_from(b + 1, most, 0, 0.0, v.weight);
      sounded[b].label = most;
    }
  }
  // A major chord that goes on to the minor chord a fifth below is that key's dominant, its
  // third the leading tone of harmonic minor: the bar counts for the minor key as well. Its own
  // notes fit the profile of the major key on its root better than the minor key's (i–V–i–V
  // read as V); no major key moves so, but for a borrowed chord now and then.
  void credit_the_dominants(const std::vector<Harmony>& bars) {
    for (size_t b = 0; b + 1 < bars.size(); ++b) {
      const Harmony& chord = bars[b];
      const Harmony& next = bars[b + 1];
      if (chord.label < 12 || chord.label >= kBassOnly || next.label < 0 || next.label >= 12) continue;
      if (next.bar != chord.bar + 1 || root_of(next) != (root_of(chord) + 5) % kPitchClasses) continue;
      add_from(b + 2, next.label, 0, 0.0, 1.0);
    }
  }
  // Adds `weight` of a tonic triad (`key`), or where `key` is −1 of a chordless bar on `root`
  // leaning `lean`, to the sums from index `from` on.
  void add_from(size_t from, int32_t key, size_t root, double lean, double weight) {
    for (size_t i = from; i < sums_.size(); ++i) {
      Sums& sums = sums_[i];
      sums.weight += weight;
      if (key >= 0) {
        sums.tonic_triads[static_cast<size_t>(key)] += weight;
      } else {
        sums.bass_roots[root] += weight;
        sums.bass_thirds[root] += weight * lean;
      }
    }
  }
  static PitchClasses difference(const PitchClasses& later, const PitchClasses& earlier) {
    PitchClasses d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = later[i] - earlier[i];
    return d;
  }
  std::vector<Sums> sums_;
};

// The best-scoring key: strictly higher wins, in the order minor then major per tonic, so on
// equal scores the lower tonic wins, and minor over major.
int32_t best_key(const std::array<double, 24>& scores) {
  double best_score = -std::numeric_limits<double>::infinity();
  int32_t best = kDefaultKeyIndex;
  for (int tonic = 0; tonic < kPitchClasses; ++tonic) {
    for (const bool major : {false, true}) {
      const int32_t index = key_for_tonic(tonic, major).key_index;
      if (scores[static_cast<size_t>(index)] > best_score) {
        best_score = scores[static_cast<size_t>(index)];
        best = index;
      }
    }
  }
  return best;
}

// The key of a track that changes key once: of the two stretches the track splits into best
// (each at least a fifth of it), the longer one's, where both keep keys of their own that fit
// them much better than the whole track's key does; otherwise the whole track's key. Summed
// over the whole track, the two keys' notes can fit a third key better than either (C major and
// D major read as G), or the later, louder one.
int32_t key_that_holds_longest(const BarEvidence& evidence) {
  const size_t n = evidence.bars();
  const std::array<double, 24> whole = evidence.scores(0, n);
  const int32_t overall = best_key(whole);
  double best_gain = 0.0;
  int32_t held = overall;
  for (size_t split = (n + 4) / 5; split + (n + 4) / 5 <= n; ++split) {
    const std::array<double, 24> before = evidence.scores(0, split);
    const std::array<double, 24> after = evidence.scores(split, n);
    const int32_t first = best_key(before);
    const int32_t second = best_key(after);
    if (first == second) continue;
    const auto gain = [&](const std::array<double, 24>& part, int32_t own, size_t bars) {
      return static_cast<double>(bars) * (part[static_cast<size_t>(own)] - part[static_cast<size_t>(overall)]);
    };
    const double total = (gain(before, first, split) + gain(after, second, n - split)) / static_cast<double>(n);
    if (total > best_gain) {
      best_gain = total;
      held = split * 2 >= n ? first : second;
    }
  }
  return best_gain > kKeyChangeGain ? held : overall;
}

// Whether the track's pitch classes stand apart enough to hold a key: the spread of the twelve
// sums against their mean is about 0.16 for noise (whose peaks fall on every pitch class
// alike) and 0.38 or more for music in a key; silence has no peaks at all.
bool tonal(const PitchClasses& chroma) {
  double mean = 0.0;
  for (const double c : chroma) mean += c / kPitchClasses;
  if (!(mean > 0.0)) return false;
  double variance = 0.0;
  for (const double c : chroma) variance += (c - mean) * (c - mean) / kPitchClasses;
  return std::sqrt(variance) >= kLeastTonalSpread * mean;
}

}  // namespace

int32_t estimate_key_index(const DecodedAudio& audio, std::optional<BarClock> bars) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return kDefaultKeyIndex;
  std::vector<Reading> readings = read_track(audio, frames, bars);
  without_the_drums_pitches(readings);
  const BarEvidence evidence(readings);
  if (!tonal(evidence.chroma(0, evidence.bars()))) return kNoKey;
  return key_that_holds_longest(evidence);
}

KeyAnalysis detect_key(const DecodedAudio& audio, std::optional<BarClock> bars) {
  KeyAnalysis result;
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return result;
  const int32_t index = estimate_key_index(audio, bars);
  if (index == kNoKey) {
    result.camelot_key.clear();
    result.musical_key.clear();
    result.key_index = kNoKey;
  } else {
    const KeyTableRow& key = key_table_row(index);
    result.camelot_key = key.camelot_key;
    result.musical_key = key.musical_key;
    result.key_index = key.key_index;
  }
  const LoudnessAnalysis loudness = measure_loudness(audio);
  result.lufs_integrated = loudness.lufs_integrated;
  result.autogain_db = loudness.autogain_db;
  result.energy_level = loudness.energy_level;
  return result;
}

}  // namespace qv
