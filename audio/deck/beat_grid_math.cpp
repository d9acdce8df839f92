// Beat arithmetic against a beat grid (audio thread; no allocation).
#include "audio/deck/beat_grid_math.h"

#include <algorithm>
#include <cmath>

#include "common/float_util.h"

namespace qv {
namespace {

bool grid_empty(const BeatGrid* grid) { return grid == nullptr || grid->anchors.empty(); }

}  // namespace

// The result belongs to this grid alone: lookups index the anchors with `earliest` unchecked, so a
// changed grid needs a new scan. Equal neighbouring frames still count as ascending, and the
// strict comparison keeps the first of equal earliest anchors.
GridInfo grid_scan(const BeatGrid* grid) {
  GridInfo info;
  if (grid_empty(grid)) return info;
  const auto& a = grid->anchors;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i].sample_frame < a[i - 1].sample_frame) info.ascending = false;
    if (a[i].sample_frame < a[info.earliest].sample_frame) info.earliest = i;
  }
  return info;
}

const GridAnchor* grid_anchor_in_force(const BeatGrid* grid, const GridInfo& info, double position_frames) {
  if (grid_empty(grid)) return nullptr;
  const auto& a = grid->anchors;
  const uint64_t frame = saturating_cast<uint64_t>(position_frames);  // below 0 (and NaN) gives 0
  if (info.ascending) {
    // First anchor after the frame; the one before it is in force. Step back over equal frames
    // so that the first of several anchors on one frame wins, as in the unsorted scan.
    auto it = std::upper_bound(a.begin(), a.end(), frame,
                               [](uint64_t f, const GridAnchor& x) { return f < x.sample_frame; });
    // The position lies before the first anchor, so there is nothing to step back to.
    if (it == a.begin()) return &a[info.earliest];
    // With anchors at 0, 1000, 1000 and 2000 and frame 1500, the search stops at index 3, this
    // step gives 2 and the loop ends at 1.
    --it;
    while (it != a.begin() && (it - 1)->sample_frame == it->sample_frame) --it;
    return &*it;
  }
  const GridAnchor* best = nullptr;
  for (const GridAnchor& x : a) {
    // The strict `>` keeps the first of several anchors on one frame, matching the binary search.
    if (x.sample_frame <= frame && (best == nullptr || x.sample_frame > best->sample_frame)) best = &x;
  }
  return best != nullptr ? best : &a[info.earliest];
}

double grid_anchor_bpm(const GridAnchor& anchor) { return finite_or(anchor.bpm, kEmptyGridBpm); }

double grid_beat_position(const BeatGrid* grid, const GridInfo& info, double position_frames,
                          double sample_rate) {
  const GridAnchor* anchor = grid_anchor_in_force(grid, info, position_frames);
  if (anchor == nullptr) return position_frames / sample_rate * kEmptyGridBpm / 60.0;
  // Counts on from the anchor's own beat: beat 4 at frame 44100, 120 BPM and a rate of 44100 put
  // position 66150 at beat 5. Before the earliest anchor the difference is negative, so the result
  // falls below that anchor's beat.
  return static_cast<double>(anchor->beat_index) +
         grid_anchor_bpm(*anchor) / 60.0 *
             (position_frames - static_cast<double>(anchor->sample_frame)) / sample_rate;
}

double grid_tempo_bpm(const BeatGrid* grid, const GridInfo& info, double position_frames) {
  const GridAnchor* anchor = grid_anchor_in_force(grid, info, position_frames);
  return anchor == nullptr ? kEmptyGridBpm : grid_anchor_bpm(*anchor);
}

double grid_floored_tempo_bpm(const BeatGrid* grid, const GridInfo& info, double position_frames) {
  // The floor also catches zero and negative tempos, which are finite and so pass through
  // grid_anchor_bpm unchanged.
  return std::max(grid_tempo_bpm(grid, info, position_frames), kMinGridBpm);
}

uint64_t grid_origin_frame(const BeatGrid* grid, const GridInfo& info) {
  return grid_empty(grid) ? 0 : grid->anchors[info.earliest].sample_frame;
}

// Floor rather than truncation keeps the phase non-negative before beat 0: -0.25 gives 0.75.
double beat_phase_of(double beat_position) { return beat_position - std::floor(beat_position); }

}  // namespace qv
