import { describe, expect, it } from "vitest";
import { defaultTelemetrySnapshot, DeckFlags } from "../decode/telemetry";
import { checkpointPayload, checkpointWanted } from "./checkpoint";
import { healthWarnings } from "./healthChip";
import { simulateTelemetry } from "./previewTelemetry";
import { progressBarPercent } from "./startupProgress";
import type { TrackRecord } from "../backend/records";

describe("start-up overlay", () => {
  it("keeps the bar between 4 and 100 per cent", () => {
    expect([0, 50, 120].map(progressBarPercent)).toEqual([4, 50, 100]);
  });
});

const track = (id: number) => ({ id }) as TrackRecord;

describe("session checkpoint", () => {
  const state = {
    layout: "4-deck",
    crossfaderPos: -0.5,
    autoplayCursor: 2,
    activePlaylistName: null,
    automixQueue: [track(5), track(-10001), track(5), track(9)],
    playedTrackIds: { 5: true } as Record<number, true>,
    loadedTracks: [track(7), null, track(-3), null],
  };

  it("writes its keys in order, drops placeholder ids and reads playheads from live telemetry", () => {
    const live = defaultTelemetrySnapshot();
    live.decks[0]!.playheadFrame = 123456;
    const text = checkpointPayload(state, live);
    expect(Object.keys(JSON.parse(text))).toEqual(["layout", "crossfaderPos", "autoplayCursor", "activePlaylistName", "automixQueueTrackIds", "decks", "playedTrackIds"]);
    expect(JSON.parse(text)).toEqual({
      layout: "4-deck",
      crossfaderPos: -0.5,
      autoplayCursor: 2,
      activePlaylistName: null,
      automixQueueTrackIds: [5, 5, 9],
      decks: [{ trackId: 7, playheadFrame: 123456 }, null, null, null],
      playedTrackIds: [5],
    });
  });

  it("saves while a deck is loaded or the queue holds rows, placeholders included", () => {
    expect(checkpointWanted(state)).toBe(true);
    expect(checkpointWanted({ ...state, loadedTracks: [null, null, null, null], automixQueue: [track(-10001)] })).toBe(true);
    expect(checkpointWanted({ ...state, loadedTracks: [null, null, null, null], automixQueue: [] })).toBe(false);
  });

  it("keeps a checkpoint that is still offered for restore, and saves nothing before start-up is done", () => {
    expect(checkpointWanted({ ...state, recoverableSession: { decks: [], savedAtUnix: 1, wasCleanExit: false } })).toBe(false);
    expect(checkpointWanted({ ...state, startupProgress: { ready: false } })).toBe(false);
    expect(checkpointWanted({ ...state, startupProgress: { ready: true } })).toBe(true);
  });
});

describe("preview telemetry", () => {
  it("advances a playing deck at its pitch; a stopped one stays put but reports its pitch", () => {
    const previous = defaultTelemetrySnapshot();
    previous.decks[0]!.flags = DeckFlags.PLAYING;
    previous.decks[0]!.totalFrames = 44100 * 30;
    const decks = [
      { track: { bpm: 120, sample_rate: 44100 }, pitchSlider: 0.5, pitchRange: 0.08 },
      { track: { bpm: 120, sample_rate: 44100 }, pitchSlider: -0.25, pitchRange: 0.08 },
    ];
    const next = simulateTelemetry(previous, decks, 0.5, 0);
    const deck = next.decks[0]!;
    expect(deck.playheadFrame).toBeCloseTo(0.1 * 44100 * 1.04, 6); // dt is capped at 0.1 s
    expect(deck.effectiveBpm).toBeCloseTo(124.8, 6);
    expect(deck.currentBeatNumber).toBe(0);
    expect(deck.beatPhase).toBeCloseTo((0.104 * 124.8) / 60, 6);
    expect(next.decks[1]).toEqual({ ...previous.decks[1], pitchRatio: 0.98, effectiveBpm: 117.6 });
    expect(next.masterVuPeakL).toBeCloseTo(Math.max(deck.vuPeakLeft, 0) * 0.85, 9);
  });

  it("wraps at the end of the track", () => {
    const previous = defaultTelemetrySnapshot();
    previous.decks[0]!.flags = DeckFlags.PLAYING;
    previous.decks[0]!.totalFrames = 1000;
    previous.decks[0]!.playheadFrame = 990;
    const next = simulateTelemetry(previous, [{ track: { bpm: 0, sample_rate: 0 }, pitchSlider: 0, pitchRange: 0.08 }], 0.016, 0);
    expect(next.decks[0]!.playheadFrame).toBe(0);
  });
});

describe("health chip", () => {
  it("adds the engine's flags unless a warning names them", () => {
    expect(healthWarnings([], 16 | 32)).toEqual(["DSP Load Governor active — background tasks throttled", "Audio Fallback Active — not playing on the chosen output"]);
    expect(healthWarnings(["DSP busy", "Fallback device"], 16 | 32)).toEqual(["DSP busy", "Fallback device"]);
    expect(healthWarnings(["No Sound Output — no sound server answered"], 32)).toEqual(["No Sound Output — no sound server answered"]);
    expect(healthWarnings([], 0)).toEqual([]);
  });
});
