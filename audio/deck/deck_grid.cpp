// A deck's beat arithmetic (audio thread; no allocation).
#include "audio/deck/deck_grid.h"

#include <cmath>

#include "common/float_util.h"

namespace qv {

// Feeds the deck's grid, its grid info and its track rate to the shared grid functions, so that
// positions and beat lengths here are in track frames. The beat length comes from the floored
// tempo, and quantizing builds its step on that length.
double deck_track_rate(const DeckState& deck) {
  if (!deck.track || deck.track->sample_rate == 0) return kNoTrackSampleRate;
  return deck.track->sample_rate;
}

double deck_beat_position_at(const DeckState& deck, double position_frames) {
  return grid_beat_position(deck.grid.get(), deck.grid_info, position_frames, deck_track_rate(deck));
}

double deck_tempo_bpm(const DeckState& deck) {
  return grid_tempo_bpm(deck.grid.get(), deck.grid_info, deck.position);
}

double deck_floored_tempo_bpm(const DeckState& deck) {
  return grid_floored_tempo_bpm(deck.grid.get(), deck.grid_info, deck.position);
}

double deck_beat_frames(const DeckState& deck) {
  // At 44100 Hz and 120 BPM a beat is 44100 × 60 / 120 = 22050 frames.
  return deck_track_rate(deck) * 60.0 / deck_floored_tempo_bpm(deck);
}

uint64_t deck_quantize_frame(const DeckState& deck, uint64_t frame, double beats) {
  const double step_frames = max_nan(beats, 0.125) * deck_beat_frames(deck);
  const double origin = static_cast<double>(grid_origin_frame(deck.grid.get(), deck.grid_info));
  // With a step of 22050, origin 1000 and frame 30000, 29000 / 22050 rounds to 1, giving 23050.
  const double steps = std::round((static_cast<double>(frame) - origin) / step_frames);
  const double result = steps * step_frames + origin;
  // Past 2^64 (beats absurdly large) saturates; below 0 gives 0.
  return saturating_cast<uint64_t>(std::isfinite(result) ? result : static_cast<double>(frame));
}

}  // namespace qv
