// Pitch-class profiles (chroma) of short stretches of a track, from the peaks of a windowed FFT:
// only peaks within 30 cents of an equal-tempered pitch of the track's own tuning count, so drums
// and noise add little.
// Analysing thread; one reader per thread (it owns its transform's buffers).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/real_fft.h"
#include "analysis/tuning.h"
#include "audio/shared_data.h"

namespace qv {

using PitchClasses = std::array<double, 12>;  // 0 = C … 11 = B

// One reading: the pitch classes of every peak from C2 to C7, and of those below C3 alone. A
// bass note's partials past its octave (the twelfth, two octaves and a third) all lie above C3
// for notes from F1 up, so the lowest octave holds the bass line's own notes, never the fifth
// and major third its partials lay over each of them. A bass note struck again and again from
// the same point of its wave counts at the pitch its partials name, not at the lines a semitone
// either side of it that its fundamental sounds as.
struct ChromaReading {
  PitchClasses all{};
  PitchClasses bass{};
  // `bass` without the humps over which no twelfth sounds: a kick's body sweeping down through
  // the octave on the one stands there as a broad hump at whatever note its tuning gives, and
  // bears no partials, where a bass note under the kick's skirt sounds its twelfth (a square,
  // whose octave is missing, too). No bar's root, under a chord or alone, is such a note.
  PitchClasses bass_notes{};
  // The chroma of every peak with what of it is a louder tone's 3rd harmonic left out. A bright
  // tone sounds its twelfth at about a third of its level, and a triad's twelfths are the triad
  // a fifth above it: on squares, whose partials are odd, a major triad's root then weighs less
  // than its fifth, which sounds both as a note and as the root's twelfth.
  PitchClasses without_twelfths{};
  // What of `all`, from C3 to C5, are tones without harmonics, as a drum's skin rings: congas,
  // bongos, toms and timbales strike such tones.
  PitchClasses skins{};
};

class ChromaReader {
 public:
  explicit ChromaReader(uint32_t sample_rate);
  // How many frames one reading spans (about 0.37 s: long enough to tell semitones apart down
  // to C2's neighbourhood).
  uint64_t span_frames() const { return fft_.size(); }
  // The chroma of `span_frames()` frames from `start`; frames past the audio's end count as
  // silence.
  ChromaReading read(const DecodedAudio& audio, uint64_t start);
  // The lowest octave alone, as `read` finds it, at a fraction of its cost: the stretch is
  // low-passed and kept at every few frames, so that a transform of kBassPoints spans it.
  // Given `sub`, the octave below it (C1 to C2, where sub basses and 808s sound) goes there.
  PitchClasses read_bass(const DecodedAudio& audio, uint64_t start, PitchClasses* sub = nullptr);
  // The pitch of A4 the peaks are read against: 440 Hz unless the track is tuned elsewhere.
  void set_reference_hz(double hz) { reference_hz_ = hz; }
  // While set, each reading also adds its partials' peaks to `histogram`.
  void collect_tuning(TuningHistogram* histogram) { tuning_ = histogram; }

 private:
  uint32_t sample_rate_;
  RealFft fft_;
  std::vector<float> window_;
  std::vector<float> magnitude_;
  std::vector<float> local_mean_;
  std::vector<double> prefix_;
  struct Peak {
    double hz;
    float magnitude;
  };
  std::vector<Peak> peaks_;  // every local maximum of the magnitude, by frequency
  double reference_hz_ = 440.0;
  TuningHistogram* tuning_ = nullptr;
  static constexpr size_t kBassPoints = 1024;
  RealFft bass_fft_{kBassPoints};
  std::vector<float> bass_window_;
  std::vector<float> bass_taps_;  // the low-pass before every step-th frame is kept
  std::vector<float> bass_magnitude_;
};

}  // namespace qv
