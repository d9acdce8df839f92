// The onset envelopes that the beat grid is read from, one value per hop of about 10 ms: the
// rises of a kick band (a 180 Hz low-pass) and of a snare-and-hat band (above about 2 kHz), and
// the energy of a snare's crack (about 2 to 5 kHz).
// Analysing thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/shared_data.h"

namespace qv {

struct OnsetEnvelopes {
  // Rise of the kick band's energy per hop, max(0, e(l) − e(l − 1)), with the rises that
  // follow a hit's attack within some 60 ms (a pitch sweeping down into the band, a low tone's
  // ripple) moved onto the attack: loud kicks dominate it, and its centroid around a beat
  // places the kick's attack to a fraction of a hop.
  std::vector<float> kick_rise;
  // The snare band's energy per hop: summed around a beat it weighs each hit alike wherever the
  // hit falls within its hop (a rise splits between hops and reads smaller).
  std::vector<float> snare_energy;
  // The energy of about 2 to 5 kHz per hop, where a snare's or a clap's noise is loud and hats,
  // whose energy lies mostly higher, are faint: open hats on the off-beats can outweigh a dark
  // snare above 2 kHz, hardly ever here. Rims, leads and chords' upper partials sound here too.
  std::vector<float> crack_energy;
  // Rises of the log-compressed band energies, each scaled to a mean of 1 over the track (all
  // zeros in silence): every hit counts, however quiet, and neither band drowns the other.
  std::vector<float> low;
  std::vector<float> high;
  // 1 where either band's energy jumps to several times what it held just before (a hit's
  // attack), else 0. A held tone's vibrato or a pad's swell has none, however periodic.
  std::vector<uint8_t> attacks;
  // The energy of about 180 Hz to 2 kHz per hop: a snare's body, and where chords and voices
  // keep their pitched partials.
  std::vector<float> body_energy;
  // The kick band's energy per hop: what a low drum or a bass note holds after its attack.
  std::vector<float> kick_energy;
};

// `hop_count` hops of `hop_frames` frames from the start; the audio must hold that many.
OnsetEnvelopes onset_envelopes(const DecodedAudio& audio, size_t hop_frames, size_t hop_count);

// Hops [begin, end) of an envelope.
struct HopSpan {
  size_t begin = 0;
  size_t end = 0;
};

// The `length` hops (all of them, when there are fewer) that hold the most onset, found in
// steps of 100 hops: most likely where the beat plays. Bounding a search or a fit to it keeps
// their cost the same for a three-minute track and a two-hour mix.
HopSpan busiest_span(const std::vector<float>& onsets, size_t length);

}  // namespace qv
