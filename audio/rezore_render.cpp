// The render cycle: one call renders one output buffer on the audio thread (or the headless
// clock). It never allocates, locks, logs or touches files. Per-call values are computed once,
// then the buffer is rendered in blocks of kRenderBlockFrames.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "audio/deck/deck.h"
#include "audio/deck/deck_params.h"
#include "audio/deck/deck_render.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_telemetry.h"
#include "audio/master_deck.h"
#include "audio/mixer.h"
#include "audio/render_state.h"
#include "audio/sampler/pad_mix.h"
#include "audio/telemetry_snapshot.h"
#include "common/float_util.h"

namespace qv {

// A monotonic reading: the difference of two never turns negative when the system time is set.
int64_t steady_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes over the ring ends and the parameter block and starts the retire thread. The decks must
// exist before rezore_set_sample_rate, which walks them and also makes the effect units and the
// limiter.
RenderState rezore_new(uint32_t sample_rate, uint32_t channels, std::shared_ptr<ParamBlock> params,
                       RezoreCommandRing::Consumer commands, TelemetryBuffer::Writer telemetry) {
  RenderState s;
  s.retire = RetireSide::start();
  s.params = std::move(params);
  s.commands = std::move(commands);
  s.telemetry = std::move(telemetry);
  for (size_t d = 0; d < kDeckCount; ++d) s.decks[d] = deck_new(d, sample_rate);
  rezore_set_sample_rate(s, sample_rate, channels);
  return s;
}

void rezore_set_sample_rate(RenderState& s, uint32_t sample_rate, uint32_t channels) {
  s.sample_rate = sample_rate;
  // Counts below 3 become 2, so rezore_render never divides by zero and frame[0] and frame[1]
  // exist in each frame: 1 becomes 2, 6 stays 6.
  s.channels = channels >= 3 ? channels : 2;
  for (DeckState& deck : s.decks) deck_set_sample_rate(deck, sample_rate);
  // Units and limiter are replaced, not adjusted, so whatever sound or gain state they held is
  // gone after a rate change.
  for (FxUnit& unit : s.fx) unit = fx_unit_new(sample_rate);
  s.limiter = master_limiter_new(sample_rate);
}

namespace {

// Values read once per call and held for all its frames.
struct CallSettings {
  size_t master_deck = 0;
  double master_bpm = 128.0;
  double master_phase = 0.0;
  SyncClock sync;
  // The parameter as stored, kept for telemetry; the gains are computed from the render's own
  // reading of it.
  float crossfader_pos_raw = 0.0f;
  CrossfaderGains crossfader;
  std::array<CrossfaderSide, kDeckCount> side{};
  std::array<float, kDeckCount> side_gain{};
  std::array<DeckFusion, kDeckCount> fusion{};
  std::array<bool, kDeckCount> cue{};
  std::array<FxUnitSettings, kFxUnitCount> fx{};
  FxTiming fx_timing;
  bool lone_deck = false;
  float master_volume = 0.85f;
  float headphone_volume = 0.75f;
  float headphone_mix = 0.35f;
  float sampler_volume = 0.8f;
  bool split_cue = false;
  bool limiter_on = true;
};

// More than a read: it also updates the decks' sync state and writes MasterClockBpm back to the
// parameters. The order matters, since the master deck has to be chosen before its clock can be
// read, and that clock is what the other decks are synced to.
CallSettings read_call_settings(RenderState& s) {
  const ParamBlock& p = *s.params;
  CallSettings c;
  c.master_deck = choose_master_deck(p, s.decks);
  const MasterClock clock = master_clock(p, s.decks[c.master_deck]);
  c.master_bpm = clock.tempo_bpm;
  c.master_phase = clock.phase;
  s.params->set_global(GlobalParam::MasterClockBpm, static_cast<float>(c.master_bpm));
  for (size_t d = 0; d < kDeckCount; ++d) {
    if (d == c.master_deck) {
      // The master follows no other deck, so a nudge left from a time when it did is cleared.
      s.decks[d].phase_nudge = 0.0;
      s.decks[d].sync_state = SyncState::Off;
    } else {
      deck_sync_to_master(s.decks[d], *s.params, c.master_bpm, c.master_phase);
    }
  }
  c.sync = sync_clock(p, s.decks[c.master_deck], c.master_bpm);

  c.crossfader_pos_raw = p.global(GlobalParam::CrossfaderPos);
  c.crossfader = crossfader_gains(global_param_for_render(p, GlobalParam::CrossfaderPos),
                                  global_param_for_render(p, GlobalParam::CrossfaderCurve));
  const float fusion_mode = global_param_for_render(p, GlobalParam::CrossfaderFusionEnabled);
  for (size_t d = 0; d < kDeckCount; ++d) {
    c.side[d] = crossfader_side(deck_param_for_render(p, d, DeckParam::CrossfaderAssign));
    c.side_gain[d] = c.crossfader.of(c.side[d]);
    c.fusion[d] = fusion_values(fusion_mode, c.side[d], c.crossfader.t);
    c.cue[d] = deck_on(p, d, DeckParam::PflCueEnabled);
  }
  c.lone_deck = lone_deck_playing(p, s.decks);

  c.master_volume = std::clamp(global_param_for_render(p, GlobalParam::MasterVolume), 0.0f, 1.5f);
  c.headphone_volume = std::clamp(global_param_for_render(p, GlobalParam::HeadphoneVolume), 0.0f, 1.5f);
  c.headphone_mix = std::clamp(global_param_for_render(p, GlobalParam::HeadphoneMix), 0.0f, 1.0f);
  c.sampler_volume = p.global(GlobalParam::SamplerMasterVolume);
  c.split_cue = switch_on(global_param_for_render(p, GlobalParam::SplitCueEnabled));
  c.limiter_on = switch_on(global_param_for_render(p, GlobalParam::MasterLimiterEnabled));
  for (size_t u = 0; u < kFxUnitCount; ++u) c.fx[u] = fx_unit_settings_from_params(p, u);
  c.fx_timing = fx_timing(c.master_bpm, c.master_phase);
  return c;
}

// One deck's post-fader (P) and pre-fader (Q) pairs for a block; zero without a track.
void render_deck_block(RenderState& s, size_t d, const CallSettings& c, size_t call_frame, size_t frames) {
  // These four scratch buffers serve each deck in turn, so render_block has to mix one deck's
  // block before it renders the next.
  RenderScratch& w = *s.scratch;
  const DeckCallInputs inputs{c.fusion[d], c.lone_deck, c.sync, call_frame};
  const DeckBlockOutput out{w.post_l.data(), w.post_r.data(), w.pre_l.data(), w.pre_r.data()};
  deck_render_block(s.decks[d], *s.params, inputs, out, frames);
}

float clamp_out(float v) { return clamp_nan(v, -0.99f, 0.99f, 0.0f); }
float finite_sample(float v) { return std::isfinite(v) ? v : 0.0f; }

// Carries one block from the decks through effects, pads, volume and limiter to the meters, the
// recorder and the interleaved output. `call_frame` is the block's offset within the call, and
// rezore_render keeps `frames` at or below kRenderBlockFrames.
void render_block(RenderState& s, const CallSettings& c, size_t call_frame, float* out, size_t frames) {
  RenderScratch& w = *s.scratch;
  // The sums below add onto these buffers, so without clearing them the previous block would be
  // heard again.
  std::fill_n(w.master_l.begin(), frames, 0.0f);
  std::fill_n(w.master_r.begin(), frames, 0.0f);
  std::fill_n(w.live_l.begin(), frames, 0.0f);
  std::fill_n(w.live_r.begin(), frames, 0.0f);
  std::fill_n(w.cue_l.begin(), frames, 0.0f);
  std::fill_n(w.cue_r.begin(), frames, 0.0f);

  for (size_t d = 0; d < kDeckCount; ++d) {
    render_deck_block(s, d, c, call_frame, frames);
    // Every deck goes through the units so that echoes and tails of a stopped deck ring out.
    for (size_t u = 0; u < kFxUnitCount; ++u) {
      // The units are handed the same post-fader pair one after another, so a later unit works on
      // what the earlier one left there. The pre-fader pair is not passed to them, which keeps
      // unit effects out of the cue sum and the frozen sandbox mix.
      fx_unit_process(s.fx[u], d, c.fx[u], c.fx_timing, w.post_l.data(), w.post_r.data(), frames);
    }
    const float g = c.side_gain[d];
    if (s.sandbox_active) {
      // The frozen gain already holds side gain times fader squared, so it multiplies the
      // pre-fader pair; on the post-fader pair the fader would count twice. With side gain 1 and
      // fader 0.5 it is 0.25, and a sample of 0.8 adds 0.2.
      const float frozen = s.sandbox_gains[d];
      for (size_t i = 0; i < frames; ++i) {
        w.master_l[i] += w.pre_l[i] * frozen;
        w.master_r[i] += w.pre_r[i] * frozen;
        w.live_l[i] += w.post_l[i] * g;
        w.live_r[i] += w.post_r[i] * g;
      }
    } else {
      for (size_t i = 0; i < frames; ++i) {
        w.master_l[i] += w.post_l[i] * g;
        w.master_r[i] += w.post_r[i] * g;
      }
    }
    if (c.cue[d]) {
      // Neither the channel fader nor the crossfader gain enters here, so a deck can be cued while
      // it is faded out for the audience.
      for (size_t i = 0; i < frames; ++i) {
        w.cue_l[i] += w.pre_l[i];
        w.cue_r[i] += w.pre_r[i];
      }
    }
  }

  // Pads join the master after the decks and before volume and limiter, so both act on them and
  // the recording contains them. They are not added to the cue sum.
  sampler_pads_render(s.pads, c.sampler_volume, s.sample_rate, w.master_l.data(), w.master_r.data(), frames);
  for (size_t i = 0; i < frames; ++i) {
    // Volume comes before the limiter because it can raise the level by up to 1.5: a sample of 0.8
    // may reach the limiter as 1.2.
    w.master_l[i] *= c.master_volume;
    w.master_r[i] *= c.master_volume;
  }
  master_limiter_process(s.limiter, c.limiter_on, w.master_l.data(), w.master_r.data(), frames);

  for (size_t i = 0; i < frames; ++i) {
    // Measured after the limiter and gathered over all blocks of the call. With the old peak as
    // first argument, std::max keeps it when the sample is NaN.
    s.master_peak_l = std::max(s.master_peak_l, std::fabs(w.master_l[i]));
    s.master_peak_r = std::max(s.master_peak_r, std::fabs(w.master_r[i]));
  }

  // A writer that gave up on its own (its disk stayed full) is let go: REC goes off by itself.
  if (s.recorder && s.recorder.get()->ended()) {
    // Has to happen before the pointer is fetched below, since a writer must not be touched after
    // finish().
    s.recorder.finish();
    s.params->set_global(GlobalParam::RecordingActive, 0.0f);
  }
  if (RecordingWriter* rec = s.recorder.get()) {
    for (size_t i = 0; i < frames; ++i) {
      // The recording takes the limited master before the output clamp, so in sandbox mode it
      // holds the frozen balance the audience hears and not the preview.
      w.record[2 * i] = w.master_l[i];
      w.record[2 * i + 1] = w.master_r[i];
    }
    rec->append(w.record.data(), frames);
  }

  // Headphones hear the live sum in sandbox mode (no pads, volume or limiter), else the master.
  const float* mix_l = s.sandbox_active ? w.live_l.data() : w.master_l.data();
  const float* mix_r = s.sandbox_active ? w.live_r.data() : w.master_r.data();
  const float hv = c.headphone_volume;
  const float h = c.headphone_mix;
  const size_t ch = s.channels;
  const bool headphones_on_main = c.split_cue && s.sandbox_active;
  for (size_t i = 0; i < frames; ++i) {
    float phones_l, phones_r;
    if (c.split_cue) {
      // Split cue puts a mono cue on the left and a mono mix on the right. Halving keeps two equal
      // channels at their own level: 0.6 and 0.2 give 0.4, and a volume of 0.75 makes that 0.3.
      phones_l = (w.cue_l[i] + w.cue_r[i]) / 2.0f * hv;
      phones_r = (mix_l[i] + mix_r[i]) / 2.0f * hv;
    } else {
      // A headphone mix of 0 is cue alone, 1 is mix alone. At 0.35, a mix sample of 0.4 and a cue
      // sample of 0.2 give 0.14 + 0.13 = 0.27 before the volume.
      phones_l = (mix_l[i] * h + w.cue_l[i] * (1.0f - h)) * hv;
      phones_r = (mix_r[i] * h + w.cue_r[i] * (1.0f - h)) * hv;
    }
    float* frame = out + i * ch;
    if (ch >= 4) {
      // With four or more channels the master takes the first pair and the headphones the second.
      // Further channels are written as zero because the buffer may hold old samples; with exactly
      // four that fill is empty.
      frame[0] = clamp_out(w.master_l[i]);
      frame[1] = clamp_out(w.master_r[i]);
      frame[2] = clamp_out(phones_l);
      frame[3] = clamp_out(phones_r);
      std::fill(frame + 4, frame + ch, 0.0f);
    } else {
      frame[0] = headphones_on_main ? clamp_out(phones_l) : finite_sample(w.master_l[i]);
      frame[1] = headphones_on_main ? clamp_out(phones_r) : finite_sample(w.master_r[i]);
      if (ch == 3) frame[2] = 0.0f;
    }
  }
}

// Updates the load governor and sends telemetry, at most once per call and only when enough frames
// have gone by since the last time.
void publish(RenderState& s, const CallSettings& c, int64_t start_us, size_t frames) {
  s.frames_since_publish += static_cast<uint32_t>(frames);
  // At 48000 Hz the period is 400 frames: 256-frame calls publish every second time, 512-frame
  // calls every time. The count restarts from zero, so surplus frames are not carried over. The
  // lower bound of 1 covers rates below 120.
  const uint32_t period = std::max<uint32_t>(s.sample_rate / 120, 1);
  if (s.frames_since_publish < period) return;
  s.frames_since_publish = 0;
  ++s.sequence;

  // Compares the time this one call has taken, command handling included, with its own frames, not
  // with all frames since the last publish.
  const float load = render_load_percent(s.clock() - start_us, frames, s.sample_rate);
  s.governor.update(load);
  // relaxed: a one-byte status flag; readers need no ordering with other data.
  if (s.dsp_governor) s.dsp_governor->store(s.governor.engaged ? 1 : 0, std::memory_order_relaxed);

  const ParamBlock& p = *s.params;
  uint32_t flags = global_flags::kAlwaysOn;
  if (s.sandbox_active) flags |= global_flags::kSandboxActive;
  if (switch_on(p.global(GlobalParam::AutomixActive))) flags |= global_flags::kAutomixActive;
  if (s.recorder) flags |= global_flags::kRecordingActive;
  if (s.governor.engaged) flags |= global_flags::kDspGovernorThrottling;
  if (s.audio_fallback && s.audio_fallback->load(std::memory_order_relaxed) != 0) {
    flags |= global_flags::kAudioFallbackActive;
  }
  if (switch_on(p.global(GlobalParam::BoothLockEnabled))) flags |= global_flags::kBoothLock;

  // Left this late so that the sequence number, the governor and its flag keep advancing even
  // without a telemetry writer.
  if (!s.telemetry) return;
  TelemetryBytes& record = s.telemetry.input();
  SnapshotHeader h;
  h.sequence_number = s.sequence;
  h.master_clock_bpm = static_cast<float>(c.master_bpm);
  h.crossfader_pos = c.crossfader_pos_raw;
  h.master_vu_peak_l = s.master_peak_l;
  h.master_vu_peak_r = s.master_peak_r;
  // With the limiter switched off, zero is reported instead of whatever reduction its state still
  // holds.
  h.master_limiter_gr_db = c.limiter_on ? s.limiter.gain_reduction_db : 0.0f;
  h.dsp_load_percent = load;
  h.global_flags = flags;
  h.sample_rate = s.sample_rate;
  write_snapshot_header(std::span<uint8_t, kSnapshotHeaderBytes>(record.data(), kSnapshotHeaderBytes), h);
  for (size_t d = 0; d < kDeckCount; ++d) {
    // Deck records follow the header back to back, so deck 2 starts two deck records after it. All
    // of them are filled before publish(), so a snapshot carries header and decks of the same
    // call.
    deck_telemetry_snapshot(
        s.decks[d], p,
        std::span<uint8_t, kDeckSnapshotBytes>(record.data() + kSnapshotHeaderBytes + d * kDeckSnapshotBytes,
                                               kDeckSnapshotBytes));
  }
  s.telemetry.publish();
}

}  // namespace

// `n_samples` counts single samples over all channels, not frames. Commands are applied even for
// an empty buffer, and before the settings are read, so a track loaded now is already used in this
// call.
void rezore_render(RenderState& s, float* out, size_t n_samples) {
  const int64_t start_us = s.clock();
  rezore_drain_commands(s);
  if (n_samples == 0) return;
  // Rounds down: 1026 samples on 4 channels make 256 frames, and the 2 left over are zeroed at the
  // end.
  const size_t frames = n_samples / s.channels;
  s.master_peak_l = 0.0f;
  s.master_peak_r = 0.0f;
  for (DeckState& deck : s.decks) deck_meters_reset(deck);
  // Read once for the whole buffer, so blocks of one call share the same gains and master clock,
  // and a parameter changed meanwhile reaches these values with the next call.
  const CallSettings c = read_call_settings(s);
  for (size_t done = 0; done < frames;) {
    // The last block is shorter when the call is not a multiple of the block size. `done` serves
    // both as the deck's position within the call and, times the channels, as the output offset.
    const size_t block = std::min(kRenderBlockFrames, frames - done);
    render_block(s, c, done, out + done * s.channels, block);
    done += block;
  }
  // Samples that do not make a whole frame are written as silence, never left stale.
  std::fill(out + frames * s.channels, out + n_samples, 0.0f);
  publish(s, c, start_us, frames);
}

}  // namespace qv
