// The telemetry the preview makes up without the engine: playing decks run at their pitch, loop
// at the end of the track, and their meters and platters move. Pure; the shell calls it every
// 16 ms on the page's script thread.
import type { TrackRecord } from "../backend/records";
import { DeckFlags, type DeckSnapshot, type TelemetrySnapshot } from "../decode/telemetry";

export interface PreviewDeckInput {
  track: Pick<TrackRecord, "bpm" | "sample_rate"> | null;
  pitchSlider: number;
  pitchRange: number;
}

export function simulateTelemetry(previous: TelemetrySnapshot, decks: readonly PreviewDeckInput[], dtSec: number, nowMs: number): TelemetrySnapshot {
  const dt = Math.min(0.1, Math.max(0, dtSec));
  const next = previous.decks.map((deck, index): DeckSnapshot => {
    const input = decks[index];
    if (!input) return { ...deck };
    // As the engine does, a stopped deck reports its pitch too: the panel's readout follows it.
    const ratio = 1 + input.pitchSlider * input.pitchRange;
    if (!input.track) return { ...deck, pitchRatio: ratio };
    const bpm = input.track.bpm > 0 ? input.track.bpm : 128;
    if ((deck.flags & DeckFlags.PLAYING) === 0) return { ...deck, pitchRatio: ratio, effectiveBpm: bpm * ratio };
    const rate = input.track.sample_rate > 0 ? input.track.sample_rate : 44100;
    let playhead = deck.playheadFrame + dt * rate * ratio;
    if (deck.totalFrames > 0 && playhead >= deck.totalFrames) playhead = 0;
    const beats = ((playhead / rate) * bpm * ratio) / 60;
    return {
      ...deck,
      playheadFrame: playhead,
      effectiveBpm: bpm * ratio,
      pitchRatio: ratio,
      beatPhase: beats - Math.floor(beats),
      barPhase: beats / 4 - Math.floor(beats / 4),
      currentBeatNumber: Math.floor(beats),
      vuPeakLeft: 0.48 + 0.32 * Math.abs(Math.sin(nowMs * 0.012 + index)),
      vuPeakRight: 0.46 + 0.34 * Math.abs(Math.cos(nowMs * 0.011 + index)),
      vuRms: 0.42,
      platterAngleRad: deck.platterAngleRad + dt * ((2 * Math.PI * 33.333) / 60) * ratio,
    };
  });
  return {
    ...previous,
    masterVuPeakL: Math.max(next[0]?.vuPeakLeft ?? 0, next[1]?.vuPeakLeft ?? 0) * 0.85,
    masterVuPeakR: Math.max(next[0]?.vuPeakRight ?? 0, next[1]?.vuPeakRight ?? 0) * 0.85,
    decks: next,
  };
}
