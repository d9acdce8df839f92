// The search finds the tempo only to within a few tenths of a percent, and a grid at that
// tempo drifts off the kicks within bars. The fit first folds the busiest minute of the kick
// envelope at periods within ±1 % of the search's, then fits a line through the beats' onset
// centroids by least squares on ever wider spans up to the whole track, and finally, where the
// kicks do not mark every beat, moves it onto the beat where kicks and snares put it, where the
// snares' hits start; the snares are heard above 2 kHz and, apart from the hats, between 2 and
// 5 kHz; where straight hats play the 16ths beside its 8ths, onto the 16th where what rings of
// a snare alternates; and where the 8ths swing, onto the 8th the longer gap follows; where
// neither settles it, onto the 8th on which the longer low notes start. Half-time drums are
// fitted at the double tempo a DJ counts, but their backbeat is read at their own.
#include "analysis/beat_fit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/beat_line.h"
#include "analysis/bell_pulse.h"
#include "analysis/onset_envelope.h"
#include "analysis/tempo_search.h"

namespace qv {
namespace {

// The fit's reach around the search's tempo, as a ratio of periods.
constexpr double kRefineSpan = 1.01;
constexpr int kFitRounds = 3;
constexpr double kBackbeatWeightOfKicks = 0.5;
// The kicks agree with a backbeat when its free beat collects this share of the kicks' loudest
// phase over two beats: the two-step's kick on 1 against its kick on the "and" of 3.
constexpr double kKickShareOfLoudestPhase = 0.25;
// How far before their strongest alternation the snares' onset is looked for, in hops: a
// clap's four bursts span about 35 ms, and a 16th lasts 77 ms even at the fastest tempo.
constexpr double kSnareOnsetReachHops = 6.0;
// The crack band overrules the band above only where the two put the backbeat about half a beat
// apart (swung or not), as open hats on the off-beats do: a rim a 16th off the snare is louder
// between 2 and 5 kHz than above, and where a kick follows it a 16th after the kick on 1, the
// kicks agree.
constexpr double kOffBeatShare = 0.3;
// A backbeat's kick on the free beat leads what the kick band holds on the snare's beat by at
// least this share of itself: a snare's body leaking into the band stays well under a kick.
constexpr double kKickLeadOverSnareBeat = 0.25;
// The off-beats' low notes must hold this much longer than the beats' for the line to move.
constexpr double kLongerOffBeats = 1.25;
// A pickup dies away at least this many times as fast as the drum it leads into: the drum
// rings at least half as long again. Hits on one drum die away alike.
constexpr double kPickupDiesFaster = 1.5;
// Pickups are a figure played through the groove: they lead into the drum in at least this
// share of the bars. A bass note that now and then follows a kick by a 16th is no pickup.
constexpr double kPickupShareOfBars = 0.75;
// A dark snare's noise still rings 40 ms on, where a loud rim's crack has died away.
constexpr size_t kSnareRingHops = 4;
// Where straight hats put the beat a 16th off the line, a backbeat there that alternates at
// least this share as clearly as on the line's beats is the drums'.
constexpr double kRingingBackbeatShare = 0.5;
// Over a bar, the weaker of a snare's two beats holds at least this many times what the weaker
// of the other two holds: where the two pairs hold about alike (a bossa nova's guitar under
// hiss), nothing alternates there as a backbeat.
constexpr double kSnareBeatsOverFreeBeats = 1.5;
// A backbeat's hit adds at least this share of its body band's energy above 2 kHz.
constexpr double kNoiseShareOfBody = 0.5;
// Swung 8ths: the late 8th from 55 % of the beat on (a shuffle's last triplet is at 67 %), its
// onsets at least a share of the beat's own.
constexpr double kLateEighthEarliest = 0.55;
constexpr double kLateEighthLatest = 0.72;
constexpr double kSwungEighthShare = 0.3;

// The period and phase are first fitted on the busiest 60 s (or the whole track, when shorter),
// most likely where the kicks play.
constexpr size_t kFoldSpanHops = 6000;

// The line through the beats' onsets by least squares, each beat weighted by its mass, so that
// beats without a kick barely count. Keeps `line` when fewer than two beats carry onsets.
BeatLine fit_line(const std::vector<BeatOnset>& beats, const BeatLine& line) {
  double w = 0.0, wq = 0.0, wp = 0.0;
  size_t carrying = 0;
  for (const BeatOnset& b : beats) {
    w += b.mass;
    wq += b.mass * b.beat;
    wp += b.mass * b.position;
    if (b.mass > 0.0) ++carrying;
  }
  if (carrying < 2) return line;
  const double mean_q = wq / w;
  const double mean_p = wp / w;
  double sqq = 0.0, sqp = 0.0;
  for (const BeatOnset& b : beats) {
    sqq += b.mass * (b.beat - mean_q) * (b.beat - mean_q);
    sqp += b.mass * (b.beat - mean_q) * (b.position - mean_p);
  }
  if (!(sqq > 0.0)) return line;
  const double period = sqp / sqq;
  return BeatLine{period, mean_p - period * mean_q};
}

// The phase that best fits the beats' onsets at a given period: their weighted mean offset.
double fit_phase(const std::vector<BeatOnset>& beats, double period, double fallback) {
  double w = 0.0, wp = 0.0;
  for (const BeatOnset& b : beats) {
    w += b.mass;
    wp += b.mass * (b.position - b.beat * period);
  }
  return w > 0.0 ? wp / w : fallback;
}

// The first beat of `line` (from the start of the track on) that runs through a kick: a kick
// onset of at least a share of the loud beats'. The line's phase is its position in hops.
double first_kick_position(const std::vector<BeatOnset>& beats, const BeatLine& line) {
  if (beats.empty()) return 0.0;
  const double threshold = kKickShareOfLoudBeats * loud_beat_mass(beats);
  for (const BeatOnset& b : beats) {
    if (b.mass > 0.0 && b.mass >= threshold) return line.phase + b.beat * line.period;
  }
  return line.phase;
}

// The snare band folded over two beats: a backbeat's snare stands against the beat before it.
// Strengths are the difference between a phase and the phase a beat later, as a share of the
// most that any beat and the next collect together: 0 where nothing alternates, or where
// little onset lies at all.
class Backbeat {
 public:
  Backbeat(const std::vector<float>& snare_energy, double period) {
    std::vector<double> fold;
    fold_span(snare_energy, HopSpan{0, snare_energy.size()}, 2.0 * period, fold, two_beats_);
    half_ = two_beats_.bins.size() / 2;
    for (size_t b = 0; b < half_; ++b) {
      most_ = std::max(most_, two_beats_.bins[b] + two_beats_.bins[b + half_]);
      const double difference = std::abs(two_beats_.bins[b] - two_beats_.bins[b + half_]);
      if (difference > strongest_difference_) {
        strongest_difference_ = difference;
        strongest_bin_ = b;
      }
    }
  }
  // The phase (in hops from the track's start, below one beat) where the snares alternate most.
  double phase() const { return static_cast<double>(strongest_bin_) / two_beats_.bins_per_hop; }
  // Where that alternation starts, in hops before phase(): the snares' hits. A clap's bursts or
  // a snare's noise ring on for tens of milliseconds at about the level of their first hop, and
  // the alternation may peak anywhere along them; it rises to half its peak where they start.
  // Each hop's energy is that of the hop's span, so the rise is read at the hops' middles.
  double onset_lead() const {
    if (!(strongest_difference_ > 0.0)) return 0.0;
    const double half_peak = 0.5 * strongest_difference_;
    const auto reach = static_cast<size_t>(kSnareOnsetReachHops * two_beats_.bins_per_hop);
    double above = strongest_difference_;
    for (size_t back = 1; back <= reach; ++back) {
      const double d = difference_at((strongest_bin_ + half_ - back % half_) % half_);
      if (d < half_peak) {
        const double crossing = static_cast<double>(back - 1) + (above - half_peak) / (above - d);
        return std::max(0.0, crossing / two_beats_.bins_per_hop - 0.5);
      }
      above = d;
    }
    return 0.0;
  }
  double difference_at(size_t b) const { return std::abs(two_beats_.bins[b] - two_beats_.bins[b + half_]); }
  // The strongest alternation within a beat window of a phase.
  double strength_near(double phase_hops) const {
    double most = 0.0;
    for (double d = -kBeatWindowHops; d <= kBeatWindowHops; d += 0.25) most = std::max(most, strength_at(phase_hops + d));
    return most;
  }
  double strength_at(double phase_hops) const {
    if (!(most_ > 0.0)) return 0.0;
    const size_t b = two_beats_.bin_at(phase_hops);
    return std::abs(two_beats_.bins[b] - two_beats_.bins[(b + half_) % (2 * half_)]) / most_;
  }

 private:
  FoldedProfile two_beats_;
  size_t half_ = 0;
  double most_ = 0.0;
  double strongest_difference_ = -1.0;
  size_t strongest_bin_ = 0;
};

// How much more of the kick onset one line's beats collect than another's, −1 to 1.
double kick_preference(const std::vector<float>& kick_rise, const BeatLine& line, const BeatLine& other) {
  const HopSpan whole{0, kick_rise.size()};
  double mine = 0.0;
  double theirs = 0.0;
  for (const BeatOnset& b : beat_onsets(kick_rise, line, whole)) mine += b.mass;
  for (const BeatOnset& b : beat_onsets(kick_rise, other, whole)) theirs += b.mass;
  return mine + theirs > 0.0 ? (mine - theirs) / (mine + theirs) : 0.0;
}

// A backbeat's kick and snare take turns: the kick band strikes the beat the snare leaves free
// clearly harder than the snare's own (where a snare's body reaches the band, it adds less than
// a kick). Where the low drums strike both alike (a surdo or a bass on every beat, a foot and a
// bass on every "and"), what alternates above them is a figure of the percussion, a clave or a
// tamborim, not a backbeat.
bool kicks_take_turns(double free_beat, double snare_beat) {
  return free_beat - snare_beat >= kKickLeadOverSnareBeat * free_beat;
}

// Whether a backbeat's snare takes the second of `snares`' two beats rather than the first:
// where the band collects more.
bool snare_on_second(const std::vector<float>& snare_energy, const BeatLine& snares) {
  std::vector<double> fold;
  FoldedProfile hits;
  fold_span(snare_energy, HopSpan{0, snare_energy.size()}, 2.0 * snares.period, fold, hits);
  return hits.bins[hits.bin_at(snares.phase + snares.period)] > hits.bins[hits.bin_at(snares.phase)];
}

// The same, read over a bar: the snare takes the pair of beats (1 and 3, or 2 and 4) whose
// weaker beat the band holds clearly more on than the other pair's; none where neither pair
// stands out. A chord struck on the one rings above 2 kHz as long as a snare does, and on
// bright synths outweighs a dark snare there; but it sounds on one beat of the four, the snare
// on two.
std::optional<bool> snare_on_second_in_the_bar(const std::vector<float>& snare_energy, const BeatLine& snares) {
  std::vector<double> fold;
  FoldedProfile bar;
  fold_span(snare_energy, HopSpan{0, snare_energy.size()}, 4.0 * snares.period, fold, bar);
  const auto both = [&](double beat) {
    return std::min(bar.bins[bar.bin_at(beat)], bar.bins[bar.bin_at(beat + 2.0 * snares.period)]);
  };
  const double first = both(snares.phase);
  const double second = both(snares.phase + snares.period);
  if (!(std::max(first, second) >= kSnareBeatsOverFreeBeats * std::min(first, second))) return std::nullopt;
  return second > first;
}

// Whether the kicks agree with a backbeat on `snares`' beats, its snare on the second of each
// two (`on_second`) or the first: the kicks fall on the beat the snare leaves free (1 and 3
// against the snare's 2 and 4), with a good share of the kicks' loudest phase. A 3-3-2 rim or
// a rim on the "a" of a beat alternates as clearly as a backbeat, but no kick stands between
// its hits.
bool kicks_agree(const std::vector<float>& kick_rise, const BeatLine& snares, bool on_second) {
  std::vector<double> fold;
  FoldedProfile kicks;
  fold_span(kick_rise, HopSpan{0, kick_rise.size()}, 2.0 * snares.period, fold, kicks);
  const double first = snares.phase;
  const double second = snares.phase + snares.period;
  const double free_beat = kicks.near(on_second ? first : second);
  const double snare_beat = kicks.near(on_second ? second : first);
  const double loudest = *std::max_element(kicks.bins.begin(), kicks.bins.end());
  return free_beat >= snare_beat && free_beat >= kKickShareOfLoudestPhase * loudest &&
         kicks_take_turns(free_beat, snare_beat);
}

// What one band's backbeat says of the kick line: the snares' line (numbered from the beat
// nearest the kick line's phase), whether the kicks agree with it where the snares' hits start
// (the alternation can peak tens of ms later, where a kick's click no longer masks the snare on
// the next beat), and whether the line moves onto it. How clearly the snares alternate is read
// in what the band holds for three hops: a loud rim's crack a 16th off the snare alternates as
// clearly as the snare, but dies within a hop.
struct BackbeatReading {
  BeatLine snares;
  bool kicks_agree = false;
  bool moves = false;
  // The snares' line at their hits' onset, where the line moves to.
  BeatLine hits;
  // Whether the hits alternating there ring on as a snare's noise does: read from what rings,
  // or struck where what rings alternates as well.
  bool ring = false;
};

// The kick fit can land off the beat where the kicks do not mark every beat: in breakbeats most
// kicks are syncopated (the amen's kick on "one-and", the two-step's second kick, a swung kick
// before the backbeat), and a bass on the off-beats adds to them. The beat is where the
// backbeat's snares alternate and the kicks agree: the line moves to where the snares' hits
// start when they alternate there more clearly than on the kick line's beats, by more than half
// the kicks' preference for their own line (the backbeat counts double, since the kick band
// also carries the bass). A snare's noise rings on for tens of ms, where a bright kick's click
// and the burst a kick or a bass note clipped flat makes above 2 kHz as it starts are short.
// Where what the band holds for three hops alternates about half a beat from what it strikes,
// such short hits on the off-beats outweigh a dark snare there, and the snares are read from
// what rings.
BackbeatReading read_backbeat(const std::vector<float>& kick_rise, const std::vector<float>& band, const BeatLine& line) {
  const std::vector<float> held = held_energy(band, HopSpan{0, band.size()});
  const Backbeat struck(band, line.period);
  const Backbeat rings(held, line.period);
  const double apart = std::abs(std::remainder(rings.phase() - struck.phase(), line.period));
  const bool clicks = apart > (0.5 - kOffBeatShare / 2.0) * line.period;
  const Backbeat& backbeat = clicks ? rings : struck;
  const double snare_phase = backbeat.phase();
  BackbeatReading reading;
  reading.snares = BeatLine{line.period, snare_phase + std::round((line.phase - snare_phase) / line.period) * line.period};
  const double clearer = rings.strength_near(reading.snares.phase) - rings.strength_near(line.phase);
  reading.hits = BeatLine{line.period, reading.snares.phase - backbeat.onset_lead()};
  reading.ring = clicks || apart <= kOffBeatShare / 2.0 * line.period;
  reading.kicks_agree = kicks_agree(kick_rise, reading.hits, snare_on_second(clicks ? held : band, reading.hits));
  reading.moves = reading.kicks_agree && clearer > kBackbeatWeightOfKicks * kick_preference(kick_rise, line, reading.snares);
  return reading;
}

// Where the backbeat puts the line, and whether the kicks agree with it there.
struct OnTheBeat {
  BeatLine line;
  bool kicks_agree = false;
  // The backbeat's hits, one beat of its own apart.
  BeatLine hits;
};

// The backbeat is read in two bands. Above 2 kHz a snare or a clap stands clear of the bass,
// the chords and a rim's body, but open hats on the off-beats can outweigh a dark snare there
// and put its backbeat on the off-beats, and the kicks agree with that just as well wherever
// one kick falls on an "and" (drum & bass's second kick on the "and" of 3). Between 2 and 5 kHz
// the hats are faint, but a lead, chords or a rim can outweigh a snare. So the band above 2 kHz
// keeps the reading, unless the crack band puts a backbeat of hits that ring, and that the
// kicks agree with, on another beat: then hats misled the band above, and the crack band's
// reading holds. A lead or chords alternating there with no kick between their hits do not
// count, nor do loud rims, whose crack dies within a hop (a two-step's rims on the "and"s of 2
// and 4 over a dark snare, its kick on the "and" of 3, put the grid half a beat off).
OnTheBeat on_the_beat(const std::vector<float>& kick_rise, const std::vector<float>& snare_energy,
                      const std::vector<float>& crack_energy, const BeatLine& line) {
  const BackbeatReading above = read_backbeat(kick_rise, snare_energy, line);
  const BackbeatReading crack = read_backbeat(kick_rise, crack_energy, line);
  const bool elsewhere = std::abs(std::remainder(crack.snares.phase - above.snares.phase, line.period)) > kOffBeatShare * line.period;
  const BackbeatReading& reading = crack.kicks_agree && crack.ring && elsewhere ? crack : above;
  return {reading.moves ? reading.hits : line, reading.kicks_agree, reading.hits};
}

// Whether what alternates on `hits` is a noise burst, as a snare or a clap is. Noise spreads
// its energy over the spectrum, about as much above 2 kHz as between 180 Hz and 2 kHz where it
// is pink, several times more where it is whiter; a snare's body adds a tone near 200 Hz. A
// chord strummed on a nylon guitar or played on a piano keeps its energy in pitched partials
// below 2 kHz and adds little above; on the "and"s it alternates like a backbeat at half time.
// So the backbeat's beat must add above 2 kHz at least half of what it adds in the body band
// over the beat after it. Where the body band is louder on the other beat (a kick's or an
// 808's upper partials), what alternates above 2 kHz has no pitched body of its own.
bool struck_like_a_snare(const OnsetEnvelopes& envelopes, const BeatLine& hits) {
  std::vector<double> fold;
  FoldedProfile above;
  FoldedProfile body;
  fold_span(envelopes.snare_energy, HopSpan{0, envelopes.snare_energy.size()}, 2.0 * hits.period, fold, above);
  fold_span(envelopes.body_energy, HopSpan{0, envelopes.body_energy.size()}, 2.0 * hits.period, fold, body);
  double above_step = above.near(hits.phase) - above.near(hits.phase + hits.period);
  double body_step = body.near(hits.phase) - body.near(hits.phase + hits.period);
  if (above_step < 0.0) {
    above_step = -above_step;
    body_step = -body_step;
  }
  return !(body_step > 0.0) || above_step >= kNoiseShareOfBody * body_step;
}

// The kick band's line where something strikes every beat is the kicks', unless a backbeat half
// a beat off it would move the line there (the kicks agree with it, and its snares alternate
// more clearly there than the kick band prefers its own line): then what strikes every beat is
// a bass on the off-beats. On a master clipped flat, a bass note's attack rises in the kick band
// as sharply as a kick, and a breakbeat's bass on every "and" outnumbers its kicks; read as the
// beat, it put the grid half a beat off the drums.
BeatLine off_a_struck_bass(const OnsetEnvelopes& envelopes, const BeatLine& line) {
  for (const std::vector<float>* band : {&envelopes.snare_energy, &envelopes.crack_energy}) {
    const BackbeatReading reading = read_backbeat(envelopes.kick_rise, *band, line);
    const double off = std::remainder(reading.snares.phase - line.phase, line.period);
    if (reading.moves && std::abs(off) > (0.5 - kOffBeatShare / 2.0) * line.period) {
      return BeatLine{line.period, line.phase + (off > 0.0 ? 0.5 : -0.5) * line.period};
    }
  }
  return line;
}

// A breakbeat's kicks may mostly fall a 16th after the beat (on the "e" of 2 and of 4 after the
// kick on 1) under loud rims on the "e" of 1 and 3: the kick line then sits a 16th late, and the
// rims alternate with its kicks as a backbeat would, louder above 2 kHz than a dark snare's
// noise. But straight hats play the beat's 8ths, not the 16ths between them, and a snare rings
// on where a rim's crack has died. So where the band above 2 kHz strikes the 16ths beside the
// line's 8ths harder than the 8ths themselves, the backbeat is read from what rings for 40 ms
// on the 16th before and the 16th after the line: where it alternates on one of them at least
// half as clearly as on the line, and the kicks agree with it there, the line moves onto it.
// Which of its beats the snare takes is read over a bar, since keys or chords struck on the one
// ring as long as the snare.
BeatLine onto_a_ringing_backbeat(const OnsetEnvelopes& envelopes, const BeatLine& line) {
  const double sixteenth = line.period / 4.0;
  std::vector<double> fold;
  FoldedProfile eighths;
  fold_span(envelopes.high, HopSpan{0, envelopes.high.size()}, line.period / 2.0, fold, eighths);
  if (!(eighths.bins[eighths.bin_at(line.phase + sixteenth)] > eighths.bins[eighths.bin_at(line.phase)])) return line;
  const std::vector<float>& band = envelopes.snare_energy;
  const std::vector<float> held = held_energy(band, HopSpan{0, band.size()}, kSnareRingHops);
  const Backbeat rings(held, line.period);
  const double before = rings.strength_near(line.phase - sixteenth);
  const double after = rings.strength_near(line.phase + sixteenth);
  const BeatLine beside{line.period, line.phase + (before >= after ? -sixteenth : sixteenth)};
  if (!(std::max(before, after) >= kRingingBackbeatShare * rings.strength_near(line.phase))) return line;
  const std::optional<bool> on_second = snare_on_second_in_the_bar(held, beside);
  return on_second && kicks_agree(envelopes.kick_rise, beside, *on_second) ? beside : line;
}

// The beat's 8th and the 8th swung late after it, in hops from the track's start (below one
// beat), read from the high band's onsets folded over a beat: the strongest phase is the beat's
// (its hats sound with the snares and the kicks' clicks), and the strongest 55 to 72 % of a beat
// after it is the late 8th, where it holds a good share of the beat's onsets and more than
// sounds exactly half a beat on. Nothing where the 8ths are straight or none stands out.
struct Swing {
  double beat;
  double late;
};

std::optional<Swing> swung_eighths(const std::vector<float>& high, const BeatLine& line) {
  std::vector<double> fold;
  FoldedProfile profile;
  fold_span(high, HopSpan{0, high.size()}, line.period, fold, profile);
  const std::vector<double>& bins = profile.bins;
  const size_t n = bins.size();
  const size_t beat = static_cast<size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  const auto after = [&](double share) { return (beat + static_cast<size_t>(std::lround(share * static_cast<double>(n)))) % n; };
  size_t late = after(kLateEighthEarliest);
  for (double share = kLateEighthEarliest; share <= kLateEighthLatest; share += 1.0 / static_cast<double>(n)) {
    if (bins[after(share)] > bins[late]) late = after(share);
  }
  if (!(bins[late] >= kSwungEighthShare * bins[beat]) || !(bins[late] > bins[after(0.5)])) return std::nullopt;
  // A swung 8th peaks of its own: where the profile still rises past the range, what it caught
  // is the shoulder of a straight 16th on the "a" (a shaker's accents), not a late 8th.
  if (bins[(late + 1) % n] > bins[late]) return std::nullopt;
  const auto hops = [&](size_t b) { return static_cast<double>(b) / profile.bins_per_hop; };
  return Swing{hops(beat), hops(late)};
}

// Where nothing else tells the beat from its off-beats (no kick on every beat, no backbeat that
// the kicks agree with, no swing), the low notes' lengths do: longer notes start on the beat.
// A bass line or a foot that anticipates the beat strikes the "and" and moves on at the beat,
// as in the dotted quarter and 8th of a bossa's bass, while what is struck on the beat is held
// for the beat. Each struck 8th of the kick band counts for as long as it holds, up to a beat
// (until the next struck 8th), and the line moves half a beat where the off-beats' notes hold
// clearly longer.
BeatLine onto_the_longer_notes(const std::vector<float>& kick_rise, const BeatLine& line) {
  const std::vector<BeatOnset> eighths =
      beat_onsets(kick_rise, BeatLine{line.period / 2.0, line.phase}, HopSpan{0, kick_rise.size()});
  const double struck = kKickShareOfLoudBeats * loud_beat_mass(eighths);
  if (!(struck > 0.0)) return line;
  double on = 0.0;
  double off = 0.0;
  for (size_t i = 0; i < eighths.size(); ++i) {
    if (eighths[i].mass < struck) continue;
    const double held = i + 1 < eighths.size() && eighths[i + 1].mass < struck ? 2.0 : 1.0;
    (std::fmod(std::abs(eighths[i].beat), 2.0) < 0.5 ? on : off) += eighths[i].mass * held;
  }
  return off > kLongerOffBeats * on ? BeatLine{line.period, line.phase + line.period / 2.0} : line;
}

// How fast hits die away in the kick band: the slope, in log energy per hop, of what the band
// holds on average over the hits from the hop after each hit's start, over `hops` hops. A
// drum's ring is read from many hops, so a low tone's ripple from hop to hop and where the hop
// grid falls against the hits barely move it; and a loud master's limiter or clipper, which
// flattens a hit's first hops, leaves most of its ring as it was.
double dying_rate(const std::vector<float>& energy, const std::vector<BeatOnset>& hits, size_t hops) {
  std::vector<double> held(hops + 1, 0.0);
  for (const BeatOnset& hit : hits) {
    const double start = std::floor(hit.position);
    if (!(start >= 0.0) || start + static_cast<double>(hops) >= static_cast<double>(energy.size())) continue;
    for (size_t h = 1; h <= hops; ++h) held[h] += energy[static_cast<size_t>(start) + h];
  }
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (size_t h = 1; h <= hops; ++h) {
    if (!(held[h] > 0.0)) continue;
    const double x = static_cast<double>(h);
    const double y = std::log(held[h]);
    n += 1.0;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double spread = n * sxx - sx * sx;
  return n >= 3.0 && spread > 0.0 ? -(n * sxy - sx * sy) / spread : 0.0;
}

// A pickup leads into its beat: where what strikes the beat is struck a 16th ahead of a low
// drum that rings on (a pandeiro's thumb or a small surdo before the big surdo, a drummer's
// anticipation before the low drum), the line sits on the pickup. A pickup is short, played on
// a smaller drum or damped, and the drum it leads into rings long: so where the beats' hits
// are followed a 16th later by another, and the first hits die away clearly faster over their
// 16th than the second over the three 16ths they ring before the next pickup, the line moves a
// 16th later. Read as a rate over time, not as a level at some point of the 16th, the rule
// holds at any tempo and on any master; a pickup on the same drum as the beat (a kick's double)
// dies away as fast as the beat, and the line stays.
BeatLine onto_the_hit_after_a_pickup(const OnsetEnvelopes& envelopes, const BeatLine& line) {
  const std::vector<float>& rise = envelopes.kick_rise;
  const double sixteenth = line.period / 4.0;
  const std::vector<BeatOnset> beats = beat_onsets(rise, line, HopSpan{0, rise.size()});
  const std::vector<BeatOnset> after = beat_onsets(rise, BeatLine{line.period, line.phase + sixteenth}, HopSpan{0, rise.size()});
  const std::vector<BeatOnset> later =
      beat_onsets(rise, BeatLine{line.period, line.phase + 2.0 * sixteenth}, HopSpan{0, rise.size()});
  const double struck = kKickShareOfLoudBeats * loud_beat_mass(beats);
  if (!(struck > 0.0) || !(sixteenth >= 4.0) || beats.empty() || after.empty() || later.empty()) return line;
  // The 16ths after beat q of the line are beat q of the shifted lines, which may start a beat
  // earlier or later at the track's start.
  const auto in = [&](const std::vector<BeatOnset>& shifted, size_t i) -> const BeatOnset* {
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + std::lround(beats.front().beat - shifted.front().beat);
    return j >= 0 && j < static_cast<std::ptrdiff_t>(shifted.size()) ? &shifted[static_cast<size_t>(j)] : nullptr;
  };
  const auto next_of = [&](size_t i) { return in(after, i); };
  // The drum may answer the pickups loudly on only every other beat (the big surdo on 2 and 4,
  // the smaller one muffled on 1 and 3): the pickups lead into it where, in nearly every bar's
  // worth of four beats in which they play, at least two are followed a 16th later by a hit.
  size_t bars_playing = 0, bars_led = 0, struck_on = 0;
  std::vector<BeatOnset> pickups, led_into;
  for (size_t first = 0; first + 4 <= beats.size(); first += 4) {
    int played = 0, led = 0;
    for (size_t i = first; i < first + 4; ++i) {
      if (beats[i].mass < struck) continue;
      ++played;
      const BeatOnset* next = next_of(i);
      if (next == nullptr || next->mass < struck) continue;
      ++led;
      pickups.push_back(beats[i]);
      led_into.push_back(*next);
      const BeatOnset* then = in(later, i);
      struck_on += then != nullptr && then->mass >= struck;
    }
    if (played == 0) continue;
    ++bars_playing;
    if (led >= 2) ++bars_led;
  }
  if (!(static_cast<double>(bars_led) >= kPickupShareOfBars * static_cast<double>(bars_playing))) return line;
  // A drum struck again a 16th on (a double kick's or a roll's every 16th) does not ring on, and
  // its hits and the beat's die away alike however its ring reads: a stream, not a pickup.
  if (2 * struck_on > led_into.size()) return line;
  // Each ring is read up to the hop before the next hit starts.
  const double pickup_rate = dying_rate(envelopes.kick_energy, pickups, static_cast<size_t>(sixteenth) - 1);
  const double drum_rate = dying_rate(envelopes.kick_energy, led_into, static_cast<size_t>(3.0 * sixteenth) - 1);
  return drum_rate > 0.0 && pickup_rate > kPickupDiesFaster * drum_rate ? BeatLine{line.period, line.phase + sixteenth} : line;
}

}  // namespace

BeatFit fit_beats(const OnsetEnvelopes& envelopes, double hop_seconds, double searched_bpm) {
  const std::vector<float>& onsets = envelopes.kick_rise;
  const std::vector<float>& snare_energy = envelopes.snare_energy;
  const std::vector<float>& crack_energy = envelopes.crack_energy;
  // Half-time drums are counted at the double tempo, and fitted there: the kicks that fall on
  // its beats but not on the drums' own (off-beats of the slower tempo) refine the line too.
  const bool counted_double = searched_bpm < kHalfTimeBelowBpm && searched_bpm * 2.0 <= kTempoSearchMaxBpm;
  const double counted_bpm = counted_double ? 2.0 * searched_bpm : searched_bpm;
  const double searched_period = 60.0 / counted_bpm / hop_seconds;
  HopSpan span = busiest_span(onsets, kFoldSpanHops);
  const std::optional<BeatLine> folded = fit_period_and_phase(onsets, span, searched_period, kRefineSpan);
  // No onsets: nothing to refine, and the first beat stays at the start.
  if (!folded) return {std::round(counted_bpm * 100.0) / 100.0, 0.0};

  // The line is fitted on the busiest span first, then on spans twice as wide until it covers
  // the track: each fit predicts the beats of the next span to well within the beat window.
  BeatLine line = *folded;
  const HopSpan whole{0, onsets.size()};
  for (;;) {
    for (int round = 0; round < kFitRounds; ++round) {
      const BeatLine fitted = fit_line(beat_onsets(onsets, line, span), line);
      line.period = std::clamp(fitted.period, searched_period / kRefineSpan, searched_period * kRefineSpan);
      line.phase = fitted.phase;
    }
    if (span.begin == whole.begin && span.end == whole.end) break;
    const size_t width = span.end - span.begin;
    span.begin -= std::min(span.begin, width / 2);
    span.end = std::min(whole.end, span.end + width / 2);
  }
  // What strikes every beat may be a bass on the off-beats, struck as hard as the kicks.
  if (!counted_double && kicks_on_every_beat(onsets, line, whole)) line = off_a_struck_bass(envelopes, line);
  // Where a kick marks every beat, the kicks are the beat, whatever rims, claps or the bass
  // alternate with. Half-time drums' backbeat is read at their own tempo, where their snare on
  // 3 of the double alternates with the kick on 1: at the double it falls on one beat in four,
  // and off-beat kicks (trap's 808s on the "and"s) can outnumber the kicks on the beat.
  if (!kicks_on_every_beat(onsets, line, whole)) {
    OnTheBeat backbeat = on_the_beat(onsets, snare_energy, crack_energy,
                                     counted_double ? BeatLine{2.0 * line.period, line.phase} : line);
    // At half time, a chord on the "and"s alternates as a snare does, with a bass note
    // between its hits: unless it sounds like a snare, it is no backbeat.
    if (counted_double && backbeat.kicks_agree && !struck_like_a_snare(envelopes, backbeat.hits)) {
      backbeat = OnTheBeat{line, false, backbeat.hits};
    }
    line.phase = backbeat.line.phase;
    // Swung 8ths tell the beat from its off-beats: where no backbeat that the kicks agree with
    // settles it (a dark snare that no band above 2 kHz hears), or where one sits on the late
    // 8th (open hats on the swung "and", a kick after them), the line moves onto the 8th that
    // the longer gap follows, where the kicks then place it.
    const std::optional<Swing> swing = swung_eighths(envelopes.high, line);
    // Straight 8ths tell the beat from the 16ths beside it.
    if (!swing) line = onto_a_ringing_backbeat(envelopes, line);
    const bool on_late_eighth = swing && std::abs(std::remainder(line.phase - swing->late, line.period)) <= kBeatWindowHops;
    if (swing && (!backbeat.kicks_agree || on_late_eighth)) {
      line.phase += std::remainder(swing->beat - line.phase, line.period);
    }
    if (!backbeat.kicks_agree && !swing) line = onto_the_longer_notes(onsets, line);
    // Without a kick drum, the kick band may hold a bass that anticipates the bell's beat.
    line = onto_the_bell(envelopes, line, backbeat.kicks_agree || swing.has_value());
  }
  // What strikes the line's beats may be pickups into the low drum that is the beat, wherever
  // the kicks, a backbeat or the percussion put it: a figure of the percussion on the pickups
  // (a tamborim's accent) can alternate there like a backbeat.
  if (!counted_double && kicks_on_every_beat(onsets, line, whole)) line = onto_the_hit_after_a_pickup(envelopes, line);

  // The grid the deck will play runs at the stored (rounded) tempo: its phase is fitted at
  // that tempo, so the rounding's drift is spread over the track rather than piled at its end.
  const double bpm = std::round(60.0 / (line.period * hop_seconds) * 100.0) / 100.0;
  const double period = 60.0 / bpm / hop_seconds;
  const BeatLine grid{period, fit_phase(beat_onsets(onsets, line, whole), period, line.phase)};
  return {bpm, first_kick_position(beat_onsets(onsets, grid, whole), grid)};
}

}  // namespace qv
