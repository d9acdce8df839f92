// The engine's full load for benchmarks: four decks playing 44.1 kHz tracks with key lock,
// sync and attached stems, EQ and colour filter on, both FX units on every deck with reverb,
// echo and phaser, all sixteen pads looping and a mix recording running.
#pragma once

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include "audio/recording/wav_recorder.h"
#include "audio/render_state.h"
#include "audio/sampler/pad_synth.h"

namespace qv::bench {

inline void fill_sine(std::vector<float>& l, std::vector<float>& r, uint64_t frames, uint32_t rate, double hz) {
  l.resize(frames);
  r.resize(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    l[i] = r[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
}

// Sends the load through `send` and sets the parameters; records into `recording` at `rate`.
inline void set_up_full_load(ParamBlock& p, const std::function<void(RezoreCommand)>& send,
                             const std::filesystem::path& recording, uint32_t rate) {
  constexpr uint32_t kTrackRate = 44100;
  constexpr uint64_t kTrackFrames = 60 * kTrackRate;
  for (uint32_t d = 0; d < kDeckCount; ++d) {
    auto track = make_ref<DecodedAudio>();
    track->sample_rate = kTrackRate;
    track->frames = kTrackFrames;
    fill_sine(track->left, track->right, kTrackFrames, kTrackRate, 110.0 * (d + 1));
    auto grid = make_ref<BeatGrid>();
    grid->anchors.push_back({0, 0, 120.0 + d});
    send(make_load_track_command(d, 1, 1.0f, track, grid));
    auto stems = make_ref<StemSet>();
    stems->frames = kTrackFrames;
    stems->sample_rate = kTrackRate;
    for (size_t k = 0; k < kStemCount; ++k) {
      fill_sine(stems->stems[k].left, stems->stems[k].right, kTrackFrames, kTrackRate, 55.0 * static_cast<double>(k + 1));
      stems->stems[k].frames = kTrackFrames;
      stems->stems[k].sample_rate = kTrackRate;
    }
    send(make_attach_stems_command(d, 1, stems));
    p.set_deck(d, DeckParam::Play, 1.0f);
    p.set_deck(d, DeckParam::KeyLockEnabled, 1.0f);
    p.set_deck(d, DeckParam::PitchSlider, 0.5f);
    p.set_deck(d, DeckParam::SyncEnabled, 1.0f);
    p.set_deck(d, DeckParam::EqHigh, 0.7f);
    p.set_deck(d, DeckParam::EqLow, 0.3f);
    p.set_deck(d, DeckParam::ColorFilter, d % 2 ? 0.4f : -0.4f);
    p.set_deck(d, DeckParam::StemVocalGain, 0.8f);
  }
  for (size_t u = 0; u < kFxUnitCount; ++u) {
    p.set_fx(u, FxParam::Enabled, 1.0f);
    p.set_fx(u, FxParam::DeckAssignMask, 15.0f);
    p.set_fx(u, FxParam::Slot1Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot1Type, 2.0f);  // Hall Reverb
    p.set_fx(u, FxParam::Slot2Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot2Type, 1.0f);  // Beat Echo
    p.set_fx(u, FxParam::Slot3Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot3Type, 4.0f);  // Phaser
  }
  auto pads = synthesize_sampler_pads();
  for (uint32_t slot = 0; slot < kPadCount; ++slot) {
    send(make_load_sampler_pad_command(slot, pads[slot].sample));
    RezoreCommand trigger;
    trigger.kind = static_cast<uint8_t>(RezoreCommandKind::TriggerSamplerPad);
    trigger.target = slot;
    trigger.value = 0.5f;
    trigger.flag_a = 1;
    send(trigger);
  }
  std::filesystem::remove(recording);
  if (auto writer = WavRecorder::create(recording, rate)) send(make_start_recording_command(*writer));
}

}  // namespace qv::bench
