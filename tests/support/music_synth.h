// Synthesised music with a known tempo and key, for the analysis tests and benchmarks: drum
// loops (kick, snare, hats) with an optional bass line and chord bed, chord progressions in any
// key, and a 16-bit WAV writer. Deterministic: the noise comes from a fixed-seed generator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "audio/shared_data.h"
#include "common/ref_counted.h"

namespace qv::test {

class NoiseSource {
 public:
  float next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<int32_t>(state_ >> 32)) / 2147483648.0f;
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// One sound, rendered once and added at every hit.
inline std::vector<float> render_hit(uint64_t length, uint32_t sample_rate, const auto& sample_at) {
  std::vector<float> out(length);
  for (uint64_t i = 0; i < length; ++i) out[i] = sample_at(static_cast<double>(i) / sample_rate);
  return out;
}

inline void add_hit(std::vector<float>& out, uint64_t start, const std::vector<float>& hit, float gain = 1.0f) {
  for (uint64_t i = 0; i < hit.size() && start + i < out.size(); ++i) out[start + i] += hit[i] * gain;
}

inline uint64_t frame_at(double seconds, uint32_t sample_rate) {
  return static_cast<uint64_t>(std::llround(seconds * sample_rate));
}

inline double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// The three drum sounds of every loop.
struct DrumKit {
  explicit DrumKit(uint32_t sample_rate) {
    NoiseSource noise;
    // Kick: a sine falling from 120 Hz to 45 Hz.
    kick = render_hit(sample_rate / 4, sample_rate, [](double s) {
      const double phase = 2.0 * std::numbers::pi * (45.0 * s + 75.0 * (1.0 - std::exp(-s * 30.0)) / 30.0);
      return static_cast<float>(0.8 * std::sin(phase) * std::exp(-s * 12.0));
    });
    snare = render_hit(sample_rate / 6, sample_rate, [&](double s) {
      return static_cast<float>((0.35 * noise.next() + 0.2 * std::sin(2.0 * std::numbers::pi * 185.0 * s)) *
                                std::exp(-s * 28.0));
    });
    float previous = 0.0f;
    hat = render_hit(sample_rate / 20, sample_rate, [&](double s) {
      const float n = noise.next();
      const float high = n - previous;  // first difference: a crude high-pass
      previous = n;
      return static_cast<float>(0.12 * high * std::exp(-s * 90.0));
    });
  }
  std::vector<float> kick;
  std::vector<float> snare;
  std::vector<float> hat;
};

struct LoopRecipe {
  double bpm = 128.0;
  double seconds = 60.0;
  uint32_t sample_rate = 44100;
  double lead_in_seconds = 0.0;  // silence before the first kick
  bool hats_on_every_eighth = true;  // else on the off-beats only
  bool snare = true;                 // on beats 2 and 4
  double swing_beats = 0.0;          // how late the off-beat hats (and bass notes) come
  bool bass_line = false;            // off-beat bass notes, A minor, changing each beat
  bool chord_bed = false;            // a held 55 Hz bass and A minor chord under everything
};

// The steady dance loop of the tempo tests: kick on every beat, hats and bass notes on the
// off-beats, no snare.
inline LoopRecipe steady_loop(double bpm, double seconds, double lead_in_seconds = 0.0) {
  LoopRecipe recipe;
  recipe.bpm = bpm;
  recipe.seconds = seconds;
  recipe.lead_in_seconds = lead_in_seconds;
  recipe.hats_on_every_eighth = false;
  recipe.snare = false;
  recipe.bass_line = true;
  return recipe;
}

inline Ref<DecodedAudio> stereo_of(std::vector<float> mono, uint32_t sample_rate) {
  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->sample_rate = sample_rate;
  audio->frames = mono.size();
  audio->left = mono;
  audio->right = std::move(mono);
  return audio;
}

// A drum loop at exactly `recipe.bpm`: each hit starts at the frame nearest its exact time.
inline std::vector<float> synth_loop_mono(const LoopRecipe& recipe) {
  const uint32_t sr = recipe.sample_rate;
  const auto frames = static_cast<uint64_t>(recipe.seconds * sr);
  std::vector<float> mono(frames, 0.0f);
  const DrumKit kit(sr);
  // Bass notes: a plucked sine with a 5 ms rise, so that its onset stays softer than the kick's.
  std::vector<std::vector<float>> bass_notes;
  if (recipe.bass_line) {
    for (const double note : {33.0, 33.0, 36.0, 31.0}) {  // A1 A1 C2 G1
      const double hz = midi_hz(note);
      bass_notes.push_back(render_hit(sr / 5, sr, [hz](double s) {
        return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * s) * std::min(1.0, s / 0.005) *
                                  std::exp(-s * 8.0));
      }));
    }
  }

  const double beat_seconds = 60.0 / recipe.bpm;
  for (uint64_t eighth = 0;; ++eighth) {
    const bool off_beat = eighth % 2 == 1;
    const double t = recipe.lead_in_seconds + (static_cast<double>(eighth) / 2.0 + (off_beat ? recipe.swing_beats : 0.0)) *
                                                 beat_seconds;
    if (t >= recipe.seconds) break;
    const uint64_t start = frame_at(t, sr);
    const uint64_t beat = eighth / 2;
    if (!off_beat) {
      add_hit(mono, start, kit.kick);
      if (recipe.snare && beat % 2 == 1) add_hit(mono, start, kit.snare);
    }
    if (off_beat || recipe.hats_on_every_eighth) add_hit(mono, start, kit.hat);
    if (off_beat && recipe.bass_line) add_hit(mono, start, bass_notes[beat % bass_notes.size()]);
  }

  if (recipe.chord_bed) {
    const double chord_hz[] = {220.0, 261.63, 329.63};
    for (uint64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / sr;
      double v = 0.15 * std::sin(2.0 * std::numbers::pi * 55.0 * t);
      for (double hz : chord_hz) v += 0.05 * std::sin(2.0 * std::numbers::pi * hz * t);
      mono[i] += static_cast<float>(v);
    }
  }
  return mono;
}

inline Ref<DecodedAudio> synth_loop(const LoopRecipe& recipe) { return stereo_of(synth_loop_mono(recipe), recipe.sample_rate); }

// `seconds` of a drum loop at exactly `bpm` (kick on every beat, snare on 2 and 4, closed hat
// on every eighth); with `with_bed`, a bass and an A minor chord are held under it.
inline Ref<DecodedAudio> synth_drum_loop(double bpm, double seconds, uint32_t sample_rate, bool with_bed) {
  LoopRecipe recipe;
  recipe.bpm = bpm;
  recipe.seconds = seconds;
  recipe.sample_rate = sample_rate;
  recipe.chord_bed = with_bed;
  return synth_loop(recipe);
}

// A chord progression in a known key, one chord a bar at 120 BPM, repeated for `seconds`:
// chords of three tones with a few falling partials (a soft saw) around middle C, each
// chord's root two octaves lower in the bass, and the drum loop on top when `drums`.
// `chords` holds each chord's three tones as semitones above the key's tonic.
struct ChordTones {
  int root;
  int third;
  int fifth;
};

inline Ref<DecodedAudio> synth_progression(int tonic, const std::vector<ChordTones>& chords, double seconds,
                                           bool drums, uint32_t sample_rate = 44100) {
  constexpr double kBpm = 120.0;
  const double bar_seconds = 4.0 * 60.0 / kBpm;
  // Tonics from F# up sit an octave lower, so every key spans about the same register.
  const int base_note = 60 + tonic - (tonic >= 6 ? 12 : 0);
  std::vector<float> mono;
  if (drums) {
    LoopRecipe recipe;
    recipe.bpm = kBpm;
    recipe.seconds = seconds;
    recipe.sample_rate = sample_rate;
    mono = synth_loop_mono(recipe);
  } else {
    mono.assign(static_cast<uint64_t>(seconds * sample_rate), 0.0f);
  }
  // Each bar's tones as rotating phasors (cheaper than a sine per sample), started at the
  // bar's own time so that a tone held over a bar line keeps its phase.
  struct Oscillator {
    double re, im, step_re, step_im, gain;
  };
  const auto bar_frames = static_cast<uint64_t>(bar_seconds * sample_rate);
  for (uint64_t bar_start = 0, bar = 0; bar_start < mono.size(); bar_start += bar_frames, ++bar) {
    const ChordTones& chord = chords[bar % chords.size()];
    std::vector<Oscillator> oscillators;
    const auto add_oscillator = [&](double hz, double gain) {
      const double w = 2.0 * std::numbers::pi * hz / sample_rate;
      const double start = w * static_cast<double>(bar_start);
      oscillators.push_back({std::cos(start), std::sin(start), std::cos(w), std::sin(w), gain});
    };
    for (const int tone : {chord.root, chord.third, chord.fifth}) {
      for (int k = 1; k <= 4; ++k) add_oscillator(midi_hz(base_note + tone) * k, 0.06 / k);
    }
    add_oscillator(midi_hz(base_note - 24 + chord.root), 0.2);
    const uint64_t end = std::min<uint64_t>(mono.size(), bar_start + bar_frames);
    for (uint64_t i = bar_start; i < end; ++i) {
      const double in_bar = static_cast<double>(i - bar_start) / sample_rate;
      const double envelope = std::min(1.0, in_bar / 0.01) * (0.6 + 0.4 * std::exp(-in_bar * 2.0));
      double v = 0.0;
      for (Oscillator& o : oscillators) {
        v += o.gain * o.im;
        const double re = o.re * o.step_re - o.im * o.step_im;
        o.im = o.re * o.step_im + o.im * o.step_re;
        o.re = re;
      }
      mono[i] += static_cast<float>(v * envelope);
    }
  }
  return stereo_of(std::move(mono), sample_rate);
}

// I–IV–V–I, or i–iv–V–i (a major V: the leading tone of harmonic minor).
inline std::vector<ChordTones> cadence(bool minor) {
  const int third = minor ? 3 : 4;
  return {{0, third, 7}, {5, 5 + third, 12}, {7, 11, 14}, {0, third, 7}};
}

inline bool write_wav16(const std::filesystem::path& path, const DecodedAudio& audio) {
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                        16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  auto put_u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const auto data_bytes = static_cast<uint32_t>(audio.frames * 4);
  put_u32(4, 36 + data_bytes);
  put_u32(24, audio.sample_rate);
  put_u32(28, audio.sample_rate * 4);
  put_u32(40, data_bytes);

  // Little-endian 16-bit samples, interleaved (the host is little-endian x86-64).
  std::vector<int16_t> samples(audio.frames * 2);
  auto quantise = [](float v) {
    const float clamped = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    return static_cast<int16_t>(std::lround(clamped * 32767.0f));
  };
  for (uint64_t i = 0; i < audio.frames; ++i) {
    samples[2 * i] = quantise(audio.left[i]);
    samples[2 * i + 1] = quantise(audio.right[i]);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(header), sizeof header);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  return static_cast<bool>(file);
}

}  // namespace qv::test
