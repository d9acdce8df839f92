// One pass over the audio filters the three bands and sums their energies per hop; the rises
// follow from the per-hop energies. Filters run in 32-bit floats, sums per hop too (a hop is
// short).
#include "analysis/onset_envelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/four_lanes.h"

namespace qv {
namespace {

constexpr float kKickCutoffHz = 180.0f;
constexpr float kHighCutoffHz = 2000.0f;
// The crack band's top: hats' energy lies mostly above it, a snare's or a clap's noise spreads
// below it as well.
constexpr float kCrackTopHz = 5000.0f;
// Energies are compressed as log(1 + e / (share × mean)): a hop at the track's mean energy
// reads about 7, one 60 dB below it next to nothing, so quiet noise adds no onsets.
constexpr double kLogFloorShareOfMean = 0.001;
// The track is filtered as four stretches side by side, each but the first warmed up on the
// 40 ms before it: far longer than the filters' memory (under a millisecond), so the stretches
// join without a seam, and the vector unit runs all four at once.
constexpr int kEnvelopeStretches = 4;
constexpr size_t kWarmUpHops = 4;
// A kick's attack: its hop's energy is at least this many times (3.5 dB) the most of the three
// hops before it, 30 ms over which a low tone's ripple rises and falls back; a sweep's growth
// and the ripple stay within a few tens of percent of that.
constexpr float kAttackJump = 2.25f;
constexpr size_t kAttackLookBackHops = 3;
// How long after its attack a hit's rises count as its own: a sweep from 200 Hz reaches the
// band's bulk in about 60 ms, and the next 16th comes no sooner than 77 ms even at 195 BPM.
constexpr size_t kHitReachHops = 6;
// How far a kick's click may come before the kick band's first rise: a limiter's look-ahead and
// a swelling sub delay the rise by up to two hops.
constexpr size_t kTransientLeadHops = 2;
// A click is heard within some 40 dB of its kick's body; a clean sine kick's onset leaves the
// band above 2 kHz at the level of rounding dust, whose ratios from hop to hop mean nothing.
constexpr float kAudibleClick = 1e-4f;

float one_pole_coefficient(float cutoff_hz, uint32_t sample_rate) {
  return std::exp(-2.0f * std::numbers::pi_v<float> * cutoff_hz / static_cast<float>(sample_rate));
}

std::vector<float> linear_rise(const std::vector<float>& energy) {
  std::vector<float> rise(energy.size());
  float previous = 0.0f;
  for (size_t l = 0; l < energy.size(); ++l) {
    rise[l] = std::max(0.0f, energy[l] - previous);
    previous = energy[l];
  }
  return rise;
}

// Whether hop l starts a hit: its energy at least a few times the most of the hops just before.
bool jumps(const std::vector<float>& energy, size_t l) {
  float before = 0.0f;
  for (size_t back = 1; back <= kAttackLookBackHops && back <= l; ++back) before = std::max(before, energy[l - back]);
  return energy[l] > 0.0f && energy[l] >= kAttackJump * before;
}

// The kick band's rises, each hit's counted at its attack. A hop whose energy jumps to several
// times the most of the hops just before it starts a hit; the rises that follow within the
// hit's reach are moved onto the attack's two hops, in the shares those already hold, so the
// hit's centroid stays where its attack puts it, to a fraction of a hop. A kick whose pitch
// sweeps down into the band from above keeps rising for tens of ms (and a low tone's energy
// ripples from hop to hop): counted where they happen, those rises pulled the beat 10 to 40 ms
// behind the kicks. Where nothing jumps (a loud master clipping the kicks level with the rest)
// the rises stay where they are.
std::vector<float> attack_rise(const std::vector<float>& energy) {
  std::vector<float> rise = linear_rise(energy);
  bool in_hit = false;
  size_t attack = 0;
  for (size_t l = 0; l < energy.size(); ++l) {
    if (!(rise[l] > 0.0f)) continue;
    const bool within = in_hit && l <= attack + kHitReachHops;
    // The attack's second hop holds the rest of a hit that starts late in the first.
    if (within && l < attack + 2) continue;
    if (jumps(energy, l)) {
      in_hit = true;
      attack = l;
      continue;
    }
    if (!within) continue;
    const float own = rise[attack] + rise[attack + 1];
    const float moved = rise[l];
    rise[attack] += moved * (rise[attack] / own);
    rise[attack + 1] += moved * (rise[attack + 1] / own);
    rise[l] = 0.0f;
  }
  return rise;
}

// A loud master's limiter ducks the whole mix over the few ms before a kick's peak, and a kick
// whose sub swells in climbs for two or three hops: the kick band's rise then starts a hop or
// two after the kick, and its rises, counted where they happen, put the kick 5 to 15 ms late.
// The kick's click is a transient above 2 kHz that neither smears. Where the kick band's energy
// climbs, hop after hop, to several times what it held before the climb, and the band above
// 2 kHz jumps at the climb's first hop or up to two hops before it (with no rise between), the
// climb's rises and those that follow within a hit's reach of the transient are moved onto its
// hop and the next, in the shares the climb's first two hops hold. A low tone's ripple rises
// and falls back from hop to hop: it makes no climb of its own.
void onto_transients(std::vector<float>& rise, const std::vector<float>& low_energy,
                     const std::vector<float>& high_energy) {
  for (size_t l = 1; l + 1 < rise.size(); ++l) {
    if (!(rise[l] > 0.0f) || rise[l - 1] > 0.0f) continue;
    size_t end = l;  // one past the climb's last hop
    while (end < rise.size() && rise[end] > 0.0f && end < l + kHitReachHops) ++end;
    if (end - l < 2 || !(low_energy[end - 1] >= kAttackJump * low_energy[l - 1])) continue;
    size_t transient = l + 1;
    for (size_t back = 0; back <= kTransientLeadHops && back < l; ++back) {
      if (back > 0 && rise[l - back] > 0.0f) break;
      if (jumps(high_energy, l - back) && high_energy[l - back] >= kAudibleClick * low_energy[end - 1]) transient = l - back;
    }
    if (transient > l) continue;
    const float first = rise[l];
    const float second = rise[l + 1];
    float moved = 0.0f;
    const size_t reach = std::min(rise.size(), transient + kHitReachHops + 1);
    for (size_t k = l; k < reach; ++k) {
      moved += rise[k];
      rise[k] = 0.0f;
    }
    rise[transient] += moved * first / (first + second);
    rise[transient + 1] += moved * second / (first + second);
    l = reach;
  }
}

// The positive steps of log(1 + e / floor), scaled to a mean of 1.
std::vector<float> log_rise(const std::vector<float>& energy) {
  double mean = 0.0;
  for (const float e : energy) mean += e;
  mean /= static_cast<double>(std::max<size_t>(1, energy.size()));
  std::vector<float> rise(energy.size(), 0.0f);
  if (!(mean > 0.0)) return rise;
  const double scale = 1.0 / (kLogFloorShareOfMean * mean);
  double previous = 0.0;
  double sum = 0.0;
  for (size_t l = 0; l < energy.size(); ++l) {
    const double level = std::log1p(scale * energy[l]);
    rise[l] = static_cast<float>(std::max(0.0, level - previous));
    sum += rise[l];
    previous = level;
  }
  if (sum > 0.0) {
    const auto to_unit_mean = static_cast<float>(static_cast<double>(energy.size()) / sum);
    for (float& r : rise) r *= to_unit_mean;
  }
  return rise;
}

}  // namespace

OnsetEnvelopes onset_envelopes(const DecodedAudio& audio, size_t hop_frames, size_t hop_count) {
  const float low_c = one_pole_coefficient(kKickCutoffHz, audio.sample_rate);
  const float high_c = one_pole_coefficient(kHighCutoffHz, audio.sample_rate);
  const float crack_c = one_pole_coefficient(kCrackTopHz, audio.sample_rate);
  std::vector<float> low_energy(hop_count);
  std::vector<float> high_energy(hop_count);
  std::vector<float> crack_energy(hop_count);
  std::vector<float> body_energy(hop_count);

  const Stretches<kEnvelopeStretches> stretches(hop_count, kWarmUpHops);
  const std::vector<float> silence(hop_frames + 4, 0.0f);
  Four low{};
  // Two one-pole high-passes in a row (x minus its low-pass, twice): 12 dB an octave keeps the
  // kicks' and the bass's energy out of the snare band.
  Four lp1{};
  Four lp2{};
  // The crack band is the difference of two one-pole low-passes, at 5 kHz and the snare band's
  // own at 2 kHz: one more filter per sample in this pass, the grid's dearest, where a
  // band-pass of its own would take two or more.
  Four lp_crack{};
  const auto filter = [&](Four x, Four& low_sum, Four& high_sum, Four& crack_sum, Four& body_sum) {
    low = low * low_c + x * (1.0f - low_c);
    low_sum += low * low;
    lp1 = lp1 * high_c + x * (1.0f - high_c);
    const Four h1 = x - lp1;
    lp2 = lp2 * high_c + h1 * (1.0f - high_c);
    const Four h2 = h1 - lp2;
    high_sum += h2 * h2;
    lp_crack = lp_crack * crack_c + x * (1.0f - crack_c);
    const Four crack = lp_crack - lp1;
    crack_sum += crack * crack;
    // Between the kick band's low-pass and the snare band's: no filter of its own.
    const Four body = lp1 - low;
    body_sum += body * body;
  };
  for (size_t t = 0; t < stretches.longest; ++t) {
    // Each stretch reads its own hop, or silence once it has run out of hops.
    const float* left[kEnvelopeStretches];
    const float* right[kEnvelopeStretches];
    for (int s = 0; s < kEnvelopeStretches; ++s) {
      const size_t hop = stretches.start[s] + t;
      const bool inside = hop < hop_count;
      left[s] = inside ? audio.left.data() + hop * hop_frames : silence.data();
      right[s] = inside ? audio.right.data() + hop * hop_frames : silence.data();
    }
    Four low_sum{};
    Four high_sum{};
    Four crack_sum{};
    Four body_sum{};
    size_t i = 0;
    for (; i + 4 <= hop_frames; i += 4) {
      const float* left_runs[kEnvelopeStretches] = {left[0] + i, left[1] + i, left[2] + i, left[3] + i};
      const float* right_runs[kEnvelopeStretches] = {right[0] + i, right[1] + i, right[2] + i, right[3] + i};
      Four l[4];
      Four r[4];
      transpose4(left_runs, l);
      transpose4(right_runs, r);
      for (int f = 0; f < 4; ++f) filter(finite_or_zero((l[f] + r[f]) * 0.5f), low_sum, high_sum, crack_sum, body_sum);
    }
    for (; i < hop_frames; ++i) {
      const Four x = {(left[0][i] + right[0][i]) * 0.5f, (left[1][i] + right[1][i]) * 0.5f,
                      (left[2][i] + right[2][i]) * 0.5f, (left[3][i] + right[3][i]) * 0.5f};
      filter(finite_or_zero(x), low_sum, high_sum, crack_sum, body_sum);
    }
    for (int s = 0; s < kEnvelopeStretches; ++s) {
      const size_t hop = stretches.start[s] + t;
      if (stretches.yields(s, hop)) {
        low_energy[hop] = low_sum[s] / static_cast<float>(hop_frames);
        high_energy[hop] = high_sum[s] / static_cast<float>(hop_frames);
        crack_energy[hop] = crack_sum[s] / static_cast<float>(hop_frames);
        body_energy[hop] = body_sum[s] / static_cast<float>(hop_frames);
      }
    }
  }

  OnsetEnvelopes envelopes;
  envelopes.attacks.resize(hop_count);
  for (size_t l = 0; l < hop_count; ++l) envelopes.attacks[l] = jumps(low_energy, l) || jumps(high_energy, l);
  envelopes.kick_rise = attack_rise(low_energy);
  onto_transients(envelopes.kick_rise, low_energy, high_energy);
  envelopes.low = log_rise(low_energy);
  envelopes.high = log_rise(high_energy);
  envelopes.snare_energy = std::move(high_energy);
  envelopes.crack_energy = std::move(crack_energy);
  envelopes.body_energy = std::move(body_energy);
  envelopes.kick_energy = std::move(low_energy);
  return envelopes;
}

HopSpan busiest_span(const std::vector<float>& onsets, size_t length) {
  constexpr size_t kStep = 100;
  length = std::min(length, onsets.size());
  double sum = 0.0;
  for (size_t l = 0; l < length; ++l) sum += onsets[l];
  HopSpan best{0, length};
  double best_sum = sum;
  for (size_t begin = 0; begin + kStep + length <= onsets.size(); begin += kStep) {
    for (size_t l = begin; l < begin + kStep; ++l) sum += onsets[l + length] - onsets[l];
    if (sum > best_sum) {
      best_sum = sum;
      best = HopSpan{begin + kStep, begin + kStep + length};
    }
  }
  return best;
}

}  // namespace qv
