// Key lock and key shift: a two-grain time stretch. Two Hann-windowed grains read the deck's
// source (its track or its stem mix) at the pitch rate and restart near the moving play
// position, each restart placed where it best continues the grain that fades out, so tempo and
// pitch part ways without detuning the key. Each grain is centred on the play position: it
// reads the position itself when it plays loudest, so the stretch adds no delay.
// Prepare (keylock_window_new, allocates) off the audio thread; keylock_read runs per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/resampler.h"

namespace qv {

struct KeyLockState {
  std::vector<float> window;  // Hann window, window_frames long
  uint64_t window_frames = 0;  // N: at least 512, even
  uint64_t hop_frames = 0;     // H = N / 2
  double grain_phase = 0.0;    // 0..N, in frames
  double grain_a_start = 0.0;  // where each grain reads at its centre (phase H)
  double grain_b_start = 0.0;
  double last_read_position = 0.0;
  bool restart_pending = true;  // the next read starts both grains afresh at the play position
  // Working room of the restart search, sized with the window so that the audio thread never
  // allocates: the mono excerpts it compares.
  std::vector<float> search_scratch;
};

// What the stretch reads: a ChannelPairView (the track) or a StemMixView (the stems at their
// gains); anything that resample_read and mono_run read, with its frame count in `frames`.

// A window of about 32 ms for the output rate (48000 Hz: 1536 frames; 44100 Hz: 1412), with
// the grain state at 0. Allocates.
KeyLockState keylock_window_new(uint32_t sample_rate);

// After an immediate jump (or a load): the next read starts both grains where the deck then is,
// with nothing to continue.
void keylock_restart(KeyLockState& state);

// One output frame of the time stretch at `position_frames`. `base` is track rate ÷ output
// rate, `pitch` the pitch factor (2^(semitones/12)), `speed` the signed transport speed (grains
// read backwards in reverse, and each restart aims where the position will be at the grain's
// centre). An empty window reads plainly.
template <class Source>
StereoSample keylock_read(KeyLockState& state, const Source& source, double position_frames, double speed,
                          double base, double pitch);

// The read point, within about half a hop of `nominal`, from which the source read in direction
// `dir` (+1 or -1) best continues what it plays from `continue_from`: the peak of a normalised
// cross-correlation over excerpts centred on the two read points, found on a decimated mono
// excerpt and refined to a fraction of a frame at the full rate. `nominal` itself when there is nothing to continue (silence, outside the
// source). Bounded work per call; no allocation.
template <class Source>
double keylock_best_restart(KeyLockState& state, const Source& source, double continue_from, double nominal,
                            double dir);

}  // namespace qv
