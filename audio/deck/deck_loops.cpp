// Deck loops (audio thread; no allocation).
#include "audio/deck/deck_loops.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_grid.h"
#include "common/float_util.h"

namespace qv {
namespace {

// Places, scales and follows a deck's loop, which runs from loop_in up to but excluding loop_out.
// The two setters work out both bounds first and store them only if the loop is long enough, so a
// refused request leaves the previous loop untouched. The wrap then moves a position that crossed
// a bound by one loop length.
uint64_t track_frames(const DeckState& deck) { return deck.track ? deck.track->frames : 0; }

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void deck_set_auto_loop(DeckState& deck, double beats) {
  const uint64_t frames = track_frames(deck);
  if (frames == 0) return;
  const uint64_t length =
      saturating_cast<uint64_t>(std::round(max_nan(beats, 0.03125) * deck_beat_frames(deck)));
  // With 22050-frame beats from origin 0 the step is 5512.5, so position 30000 rounds to 5 steps
  // and starts at 27562.
  const uint64_t start = deck_quantize_frame(deck, saturating_cast<uint64_t>(deck.position), 0.25);
  const uint64_t end = std::min(saturating_add(start, length), frames);
  // Adding to start, not subtracting from end, stays correct when quantizing puts the start past
  // the track's end.
  if (end <= saturating_add(start, 64)) return;
  deck.loop_in = start;
  deck.loop_out = end;
  deck.loop_active = true;
  deck.emergency_loop = false;
}

void deck_emergency_loop(DeckState& deck) {
  const uint64_t frames = track_frames(deck);
  if (frames < 1024) return;
  const double beat = std::max(deck_beat_frames(deck), 256.0);
  double length = std::round(4.0 * beat);
  length = std::max(std::min(length, static_cast<double>(frames - 64)), 256.0);
  const double last = static_cast<double>(frames - 1);
  double end = std::min(deck.position, last) + length;
  // At position 95000 of 100000 frames, a length of 88200 would end at 183200, so the loop becomes
  // 11799 to 99999.
  if (end > static_cast<double>(frames)) end = last;
  const double start = std::max(end - length, 0.0);
  const uint64_t loop_in = saturating_cast<uint64_t>(start);
  const uint64_t loop_out = saturating_cast<uint64_t>(end);
  if (loop_out <= saturating_add(loop_in, 64)) return;
  deck.loop_in = loop_in;
  deck.loop_out = loop_out;
  deck.loop_active = true;
  deck.emergency_loop = true;
  if (deck.position >= static_cast<double>(loop_out) || deck.position < static_cast<double>(loop_in)) {
    deck.position = static_cast<double>(loop_in);
  }
}

void deck_scale_loop(DeckState& deck, double factor) {
  if (!deck.loop_active || deck.loop_out <= deck.loop_in || !std::isfinite(factor)) return;
  const double old_length = static_cast<double>(deck.loop_out - deck.loop_in);
  const uint64_t length = saturating_cast<uint64_t>(std::round(std::max(old_length * factor, 256.0)));
  deck.loop_out = std::min(saturating_add(deck.loop_in, length), track_frames(deck));
}

void deck_loop_wrap(DeckState& deck) {
  if (!deck.loop_active || deck.loop_out <= deck.loop_in) return;
  const double in = static_cast<double>(deck.loop_in);
  const double out = static_cast<double>(deck.loop_out);
  // The overshoot is kept: in a loop from 1000 to 5000, 5003.5 becomes 1003.5. Playing forward
  // from before the loop is left alone until it reaches the end.
  if (deck.position >= out) {
    deck.position = deck.position - out + in;
  } else if (deck.speed < 0.0 && deck.position < in) {
    deck.position = deck.position - in + out;
  }
}

}  // namespace qv
