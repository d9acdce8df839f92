// The tuning of a track: the pitch its A4 sits at, found from how far its strong spectral peaks
// lie from the equal-tempered pitches of A = 440 Hz. Records are mastered at 432 or 445 Hz,
// vinyl rips play a little fast or slow, and a producer's ±2 % pitch moves every note 35 cents.
// Analysing thread; one histogram per track.
#pragma once

#include <array>
#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

class ChromaReader;

class TuningHistogram {
 public:
  // A spectral peak at `hz`, `magnitude` high where the spectrum around it is `surroundings`.
  void add(double hz, double magnitude, double surroundings);
  // The pitch of A4 the peaks fit best, within half a semitone of 440 Hz (a track a semitone
  // off is in another key), or 440 itself where they fit it about as well.
  double reference_hz() const;

 private:
  static constexpr int kBins = 100;  // one cent each, the first at −50 cents
  std::array<double, kBins> weights_{};
  double peaks_ = 0.0;
};

// The reference pitch of the audio's first `frames` frames, from readings of `reader` spread
// over them. Leaves the reader's own reference as it was.
double estimate_reference_hz(const DecodedAudio& audio, uint64_t frames, ChromaReader& reader);

}  // namespace qv
