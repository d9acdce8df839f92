// The two-grain time stretch behind key lock and key shift (audio thread for keylock_read).
#include "audio/deck/keylock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/float_util.h"

namespace qv {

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
  return s;
}

void keylock_jump_to(KeyLockState& s, double position_frames) {
  s.grain_phase = 0.0;
  s.grain_a_start = position_frames;
  s.grain_b_start = position_frames;
  s.last_read_position = position_frames;
}

StereoSample keylock_read(KeyLockState& s, const ChannelPairView& track, double position_frames,
                          double speed, double base, double pitch) {
  if (s.window.empty()) return resample_read(track, position_frames);
  const double n = static_cast<double>(s.window_frames);
  const double h = static_cast<double>(s.hop_frames);

  double old_phase = s.grain_phase;
  if (std::abs(position_frames - s.last_read_position) > 2.0 * n) {
    // A jump: both grains restart where the deck now is.
    s.grain_a_start = position_frames;
    s.grain_b_start = position_frames;
    old_phase = 0.0;
  }
  s.last_read_position = position_frames;

  const double dir = speed < 0.0 ? -1.0 : 1.0;
  double phase = old_phase + base * pitch;
  if (phase >= n) {
    phase -= n;
    s.grain_a_start = position_frames;  // grain A restarts where its window is 0
  }
  // Grain B restarts when its own phase wraps, which is when A's phase passes the hop going up;
  // at that moment B's window is 0 as well. (Restarting B also when A wraps would move B while
  // it plays at full weight: a jump of half a window in what is heard, every grain.)
  if (old_phase < h && phase >= h) s.grain_b_start = position_frames;

  const double phase_b = std::fmod(phase + h, n);
  const uint64_t last = s.window_frames - 1;
  const float wa = s.window[std::min(saturating_cast<uint64_t>(phase), last)];
  const float wb = s.window[std::min(saturating_cast<uint64_t>(phase_b), last)];
  const StereoSample a = resample_read(track, (phase - h) * dir + s.grain_a_start);
  const StereoSample b = resample_read(track, (phase_b - h) * dir + s.grain_b_start);
  const float norm = std::max(wa + wb, 0.000001f);
  s.grain_phase = phase;
  return {(a.left * wa + b.left * wb) / norm, (a.right * wa + b.right * wb) / norm};
}

}  // namespace qv
