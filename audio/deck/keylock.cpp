// The two-grain time stretch behind key lock and key shift, with the restart search that keeps
// the grains in step (audio thread for keylock_read and keylock_best_restart), for the track
// and for the stem mix alike.
#include "audio/deck/keylock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio/deck/deck_stems.h"
#include "common/float_util.h"

namespace qv {
namespace {

// The search looks first at a mono excerpt decimated by kDecimation (each value the sum of that
// many frames, a box filter that keeps aliasing down), then at the full rate within one
// decimation step on either side of the coarse peak. 512 frames (about 11 ms) around the
// restart tell a continuation from a mismatch; 128 full-rate frames are enough to place a peak
// to a fraction of a frame.
constexpr int64_t kDecimation = 8;
constexpr int64_t kCoarseLength = 64;
constexpr int64_t kFineLength = 128;
constexpr int64_t kFineLags = 2 * kDecimation + 1;
// Each excerpt is centred on its read point instead of starting there. A beat in the reference
// makes the new grain copy the old one exactly, so the beat sounds where the old grain plays
// it; an excerpt reaching only forward would let a beat up to 512 frames ahead do that, when
// the old grain has drifted up to 512 × the tempo change off the play position (0.9 ms at 8 %).
constexpr int64_t kCoarseLead = kCoarseLength * kDecimation / 2;
constexpr int64_t kFineLead = kFineLength / 2;
// Below this excerpt energy (sum of squares) there is nothing audible to continue.
constexpr double kSilentEnergy = 1e-10;

struct SearchLayout {
  int64_t radius = 0;       // coarse lags reach ±radius frames; the fine stage adds one step
  int64_t coarse_lags = 0;  // 2 × radius / kDecimation + 1
  size_t ref_coarse = 0;    // offsets of the four excerpts in search_scratch
  size_t cand_coarse = 0;
  size_t ref_fine = 0;
  size_t cand_fine = 0;
  size_t frames = 0;        // the mono frames behind the widest excerpt (the coarse candidates)
  size_t total = 0;
};

// Coarse and fine lags together stay within half a hop of the nominal restart.
SearchLayout search_layout(uint64_t hop_frames) {
  SearchLayout l;
  const int64_t half_hop = static_cast<int64_t>(hop_frames / 2);
  l.radius = std::max<int64_t>(0, half_hop / kDecimation * kDecimation - kDecimation);
  l.coarse_lags = 2 * l.radius / kDecimation + 1;
  l.ref_coarse = 0;
  l.cand_coarse = l.ref_coarse + static_cast<size_t>(kCoarseLength);
  l.ref_fine = l.cand_coarse + static_cast<size_t>(l.coarse_lags + kCoarseLength - 1);
  l.cand_fine = l.ref_fine + static_cast<size_t>(kFineLength);
  l.frames = l.cand_fine + static_cast<size_t>(kFineLength + kFineLags - 1);
  l.total = l.frames + static_cast<size_t>((l.coarse_lags + kCoarseLength - 1) * kDecimation);
  return l;
}

// `count` values from frame `start` onwards in direction `dir`, each the sum of `step` frames;
// frames outside the source count as silence. The frames are read as one run into `frames`
// (room for count × step), which a stem mix widens several at a time.
template <class Source>
void gather(const Source& source, float* frames, int64_t start, int64_t dir, int64_t step, float* out,
            int64_t count) {
  const int64_t span = count * step;
  const int64_t lo = dir > 0 ? start : start - (span - 1);
  mono_run(source, lo, static_cast<size_t>(span), frames);
  for (int64_t u = 0; u < count; ++u) {
    const int64_t at = start + dir * u * step - lo;
    float sum = 0.0f;
    for (int64_t q = 0; q < step; ++q) sum += frames[at + dir * q];
    out[u] = sum;
  }
}

// Sums in double: on slowly varying material the scores of nearby lags differ in the sixth
// digit, below what a float sum keeps. Four partial sums keep the adds from waiting on each
// other; the lengths used are multiples of four.
double dot(const float* a, const float* b, int64_t n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int64_t i = 0; i < n; i += 4) {
    s0 += static_cast<double>(a[i]) * b[i];
    s1 += static_cast<double>(a[i + 1]) * b[i + 1];
    s2 += static_cast<double>(a[i + 2]) * b[i + 2];
    s3 += static_cast<double>(a[i + 3]) * b[i + 3];
  }
  return (s0 + s1) + (s2 + s3);
}
static_assert(kCoarseLength % 4 == 0 && kFineLength % 4 == 0);

// Normalised correlation of `ref` with `cand` at every lag below `lags`, the candidate's energy
// in the denominator (the reference's is the same for every lag) and kept as a running sum.
// 0 against silence.
template <class Visit>
void for_each_score(const float* ref, const float* cand, int64_t length, int64_t lags, Visit visit) {
  double energy = dot(cand, cand, length);
  for (int64_t lag = 0; lag < lags; ++lag) {
    if (lag > 0) {
      const double leaving = cand[lag - 1];
      const double entering = cand[lag + length - 1];
      energy = std::max(0.0, energy - leaving * leaving + entering * entering);
    }
    visit(lag, energy > kSilentEnergy ? dot(ref, cand + lag, length) / std::sqrt(energy) : 0.0);
  }
}

}  // namespace

KeyLockState keylock_window_new(uint32_t sample_rate) {
  KeyLockState s;
  uint64_t n = std::max<uint64_t>(512, saturating_cast<uint64_t>(0.032 * static_cast<double>(sample_rate)));
  if (n % 2 != 0) ++n;
  s.window_frames = n;
  s.hop_frames = n / 2;
  s.window.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    const float x = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    s.window[i] = (1.0f - std::cos(x)) / 2.0f;
  }
  s.search_scratch.resize(search_layout(s.hop_frames).total);
  return s;
}

void keylock_restart(KeyLockState& s) { s.restart_pending = true; }

template <class Source>
double keylock_best_restart(KeyLockState& s, const Source& source, double continue_from, double nominal,
                            double dir) {
  const SearchLayout l = search_layout(s.hop_frames);
  if (s.search_scratch.size() < l.total || source.frames == 0) return nominal;
  // Far beyond any track; keeps the integer frame arithmetic below exact.
  constexpr double kLimit = 4e15;
  if (!(std::abs(continue_from) < kLimit && std::abs(nominal) < kLimit)) return nominal;
  const int64_t step = dir < 0.0 ? -1 : 1;
  float* scratch = s.search_scratch.data();
  float* run = scratch + l.frames;  // the mono frames behind each excerpt

  // Both excerpts are read at whole frames; the reference's fraction is carried over to the
  // result, so a candidate at whole frame p stands for the read point p + fraction.
  const auto ref_frame = static_cast<int64_t>(std::llround(continue_from));
  const double fraction = continue_from - static_cast<double>(ref_frame);
  const auto nominal_frame = static_cast<int64_t>(std::llround(nominal - fraction));

  // Coarse: lag k stands for the whole frame first + step × k × kDecimation.
  float* ref_c = scratch + l.ref_coarse;
  float* cand_c = scratch + l.cand_coarse;
  gather(source, run, ref_frame - step * kCoarseLead, step, kDecimation, ref_c, kCoarseLength);
  if (dot(ref_c, ref_c, kCoarseLength) < kSilentEnergy) return nominal;
  const int64_t first = nominal_frame - step * l.radius;
  gather(source, run, first - step * kCoarseLead, step, kDecimation, cand_c, l.coarse_lags + kCoarseLength - 1);
  // Ties and silence keep the nominal place; only a better continuation moves the grain.
  int64_t best_k = l.radius / kDecimation;
  double best_score = 0.0;
  for_each_score(ref_c, cand_c, kCoarseLength, l.coarse_lags, [&](int64_t k, double score) {
    if (score > best_score) {
      best_score = score;
      best_k = k;
    }
  });
  const int64_t coarse_frame = first + step * best_k * kDecimation;

  // Fine: lag f stands for fine_first + step × f, one decimation step either side.
  float* ref_f = scratch + l.ref_fine;
  float* cand_f = scratch + l.cand_fine;
  const int64_t fine_first = coarse_frame - step * kDecimation;
  gather(source, run, ref_frame - step * kFineLead, step, 1, ref_f, kFineLength);
  gather(source, run, fine_first - step * kFineLead, step, 1, cand_f, kFineLength + kFineLags - 1);
  std::array<double, kFineLags> scores{};
  for_each_score(ref_f, cand_f, kFineLength, kFineLags,
                 [&](int64_t f, double score) { scores[static_cast<size_t>(f)] = score; });
  int64_t best_f = kDecimation;
  for (int64_t f = 0; f < kFineLags; ++f) {
    if (scores[static_cast<size_t>(f)] > scores[static_cast<size_t>(best_f)]) best_f = f;
  }
  // A parabola through the peak and its neighbours places it between frames: a whole-frame
  // restart would leave a tone's phase up to half a frame off at every grain.
  double offset = 0.0;
  if (best_f > 0 && best_f < kFineLags - 1) {
    const double below = scores[static_cast<size_t>(best_f - 1)];
    const double at = scores[static_cast<size_t>(best_f)];
    const double above = scores[static_cast<size_t>(best_f + 1)];
    const double curve = below - 2.0 * at + above;
    if (curve < 0.0) offset = std::clamp(0.5 * (below - above) / curve, -0.5, 0.5);
  }
  return static_cast<double>(fine_first) + static_cast<double>(step) * (static_cast<double>(best_f) + offset) +
         fraction;
}

template <class Source>
StereoSample keylock_read(KeyLockState& s, const Source& source, double position_frames, double speed, double base,
                          double pitch) {
  if (s.window.empty()) return resample_read(source, position_frames);
  const double n = static_cast<double>(s.window_frames);
  const double h = static_cast<double>(s.hop_frames);
  // Track frames a grain's phase moves per output frame; never 0 (base and pitch are positive).
  const double grain_rate = std::max(base * pitch, 1e-9);

  // A jump, or a stretch that was off: both grains restart where the deck now is, with
  // nothing to continue.
  const bool restart_both = s.restart_pending || std::abs(position_frames - s.last_read_position) > 2.0 * n;
  const double old_phase = restart_both ? 0.0 : s.grain_phase;
  s.restart_pending = false;
  s.last_read_position = position_frames;

  // A grain at phase p reads start + dir × (p - h).
  const double dir = speed < 0.0 ? -1.0 : 1.0;
  double phase = old_phase + grain_rate;
  const bool a_wraps = phase >= n;
  if (a_wraps) phase -= n;
  const double phase_b = std::fmod(phase + h, n);
  // The start that puts a grain now at phase p on the play position when it reaches its centre,
  // (h - p) / grain_rate output frames from now: the grains then sound, on average, what a
  // plain read sounds now.
  const auto centred_start = [&](double p) { return position_frames + speed * (h - p) / grain_rate; };
  if (restart_both) {
    s.grain_a_start = centred_start(phase);
    s.grain_b_start = centred_start(phase_b);
  }
  // Grain A restarts when its phase wraps, where its window is 0; grain B when its own phase
  // wraps, which is when A's phase passes the hop going up. Each new grain starts near its
  // centred place, at the point that best continues what the other grain, at full weight, is
  // playing now: without that, every restart steps a steady tone's phase and detunes it.
  if (a_wraps) {
    const double from = s.grain_b_start + dir * (phase_b - h);
    const double nominal = centred_start(phase) + dir * (phase - h);
    s.grain_a_start = keylock_best_restart(s, source, from, nominal, dir) - dir * (phase - h);
  }
  if (old_phase < h && phase >= h) {
    const double from = s.grain_a_start + dir * (phase - h);
    const double nominal = centred_start(phase_b) + dir * (phase_b - h);
    s.grain_b_start = keylock_best_restart(s, source, from, nominal, dir) - dir * (phase_b - h);
  }

  const uint64_t last = s.window_frames - 1;
  const float wa = s.window[std::min(saturating_cast<uint64_t>(phase), last)];
  const float wb = s.window[std::min(saturating_cast<uint64_t>(phase_b), last)];
  const StereoSample a = resample_read(source, (phase - h) * dir + s.grain_a_start);
  const StereoSample b = resample_read(source, (phase_b - h) * dir + s.grain_b_start);
  const float norm = std::max(wa + wb, 0.000001f);
  s.grain_phase = phase;
  return {(a.left * wa + b.left * wb) / norm, (a.right * wa + b.right * wb) / norm};
}

// The deck reads its track or its stem mix through the same stretch.
template StereoSample keylock_read(KeyLockState&, const ChannelPairView&, double, double, double, double);
template StereoSample keylock_read(KeyLockState&, const StemMixView&, double, double, double, double);
template double keylock_best_restart(KeyLockState&, const ChannelPairView&, double, double, double);
template double keylock_best_restart(KeyLockState&, const StemMixView&, double, double, double);

}  // namespace qv
