import { describe, expect, it } from "vitest";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot } from "../decode/telemetry";
import { defaultDeckControls } from "../store/mixerState";
import {
  buildStageState,
  initialStageState,
  lyricLinesAt,
  mergeStageState,
  pickStageSourceDeck,
  stageChangeKey,
  stagePillText,
  storedStageState,
} from "./stageState";

/** Decks "A".."D" loaded where the letter appears in `loaded`, playing where it appears in `playing`. */
function decks(loaded: string, playing: string, faders: Partial<Record<number, number>> = {}, assigns: Partial<Record<number, number>> = {}) {
  const telemetry = defaultTelemetrySnapshot();
  const tracks = [0, 1, 2, 3].map((d) => (loaded.includes("ABCD"[d]!) ? testTrack({ id: d + 1 }) : null));
  const controls = [0, 1, 2, 3].map((d) => {
    const c = defaultDeckControls(d);
    if (faders[d] !== undefined) c.fader = faders[d];
    if (assigns[d] !== undefined) c.xfAssign = assigns[d];
    if (playing.includes("ABCD"[d]!)) telemetry.decks[d]!.flags = DeckFlags.PLAYING;
    return c;
  });
  return { tracks, telemetry, controls };
}

describe("pickStageSourceDeck", () => {
  it.each([
    { name: "A and B play, crossfader -0.5: A (gains 1 and 0.5)", loaded: "AB", playing: "AB", xf: -0.5, want: 0 },
    { name: "A and B play, crossfader 0: both 1, the tie goes to A", loaded: "AB", playing: "AB", xf: 0, want: 0 },
    { name: "A and B play, crossfader 0.5: B", loaded: "AB", playing: "AB", xf: 0.5, want: 1 },
    { name: "a thru deck at fader 0.8 beats a side deck at 0.7 (crossfader -1)", loaded: "AC", playing: "AC", xf: -1, faders: { 0: 0.7, 2: 0.8 }, assigns: { 2: 1 }, want: 2 },
    { name: "a thru deck at fader 0.8 beats a side deck at 0.7 (crossfader 1)", loaded: "BC", playing: "BC", xf: 1, faders: { 1: 0.7, 2: 0.8 }, assigns: { 2: 1 }, want: 2 },
    { name: "only C plays, at fader 0: C", loaded: "ABC", playing: "C", xf: 0, faders: { 2: 0 }, want: 2 },
    { name: "a playing deck without a track does not count", loaded: "B", playing: "A", xf: -1, want: 1 },
    { name: "nothing plays, crossfader 0.3, only C loaded: C", loaded: "C", playing: "", xf: 0.3, want: 2 },
    { name: "nothing plays, crossfader 0.3, A and C loaded: A", loaded: "AC", playing: "", xf: 0.3, want: 0 },
    { name: "nothing plays, crossfader 0.3, B loaded: B", loaded: "AB", playing: "", xf: 0.3, want: 1 },
    { name: "nothing loaded: A", loaded: "", playing: "", xf: 0.8, want: 0 },
  ])("$name", ({ loaded, playing, xf, faders, assigns, want }) => {
    const d = decks(loaded, playing, faders, assigns);
    expect(pickStageSourceDeck("auto", d.tracks, d.telemetry, xf, d.controls)).toBe(want);
  });

  it("takes a chosen deck as it is, loaded or not", () => {
    const d = decks("A", "A");
    expect(pickStageSourceDeck("1", d.tracks, d.telemetry, -1, d.controls)).toBe(1);
    expect(pickStageSourceDeck(3, d.tracks, d.telemetry, -1, d.controls)).toBe(3);
  });

  it("uses the default crossfader sides when a deck has no controls", () => {
    const d = decks("AB", "AB");
    expect(pickStageSourceDeck("auto", d.tracks, d.telemetry, 0.6, [])).toBe(1);
  });
});

describe("buildStageState", () => {
  const base = { preset: 1, sourceDeck: 2, showLyrics: true, showBanner: false, keyShift: 0, deckLyrics: [], effectiveBpm: 131.27, sampleRate: 48000 };

  it("without a track: the stand-in texts, the deck's tempo rounded, the snapshot's rate", () => {
    expect(buildStageState({ ...base, track: null })).toEqual({
      preset: 1,
      sourceDeck: 2,
      showLyrics: true,
      showBanner: false,
      trackTitle: "QUORVANE STAGE OUTPUT",
      trackArtist: "Audio-Reactive Shader + Karaoke Ready",
      camelotKey: "--",
      bpm: 131.3,
      sampleRate: 48000,
      lyrics: [],
    });
  });

  it.each([
    { name: "the track's own tempo and rate win", patch: { bpm: 124.04, sample_rate: 44100 }, effectiveBpm: 131, sampleRate: 48000, bpm: 124, rate: 44100 },
    { name: "an unknown track tempo falls back to the deck's", patch: { bpm: 0, sample_rate: 0 }, effectiveBpm: 99.96, sampleRate: 96000, bpm: 100, rate: 96000 },
    { name: "nothing known gives 128 and 44100", patch: { bpm: 0, sample_rate: 0 }, effectiveBpm: 0, sampleRate: 0, bpm: 128, rate: 44100 },
    // A quick import waiting for its analysis: its 120 BPM and 8A are placeholders.
    { name: "a tempo and key nobody measured are not shown", patch: { bpm: 120, camelot_key: "8A", grid_anchors_json: "[]", sample_rate: 44100 }, effectiveBpm: 127.5, sampleRate: 48000, bpm: 127.5, rate: 44100 },
  ])("$name", ({ patch, effectiveBpm, sampleRate, bpm, rate }) => {
    const record = buildStageState({ ...base, effectiveBpm, sampleRate, track: testTrack({ camelot_key: "", ...patch }) });
    expect([record.bpm, record.sampleRate, record.camelotKey]).toEqual([bpm, rate, "--"]);
  });

  it.each([
    { keyShift: 0, key: "8A" },
    { keyShift: 2, key: "10A" },
    { keyShift: -1, key: "1A" },
  ])("the audience reads the key the deck sounds in: 8A shifted $keyShift is $key", ({ keyShift, key }) => {
    expect(buildStageState({ ...base, keyShift, track: testTrack({ camelot_key: "8A" }) }).camelotKey).toBe(key);
  });

  it("the change key ignores the lyric texts but not their number, and names a missing track", () => {
    const track = testTrack({ id: 7 });
    const one = buildStageState({ ...base, track, deckLyrics: [{ timeSec: 1, text: "a" }] });
    const other = buildStageState({ ...base, track, deckLyrics: [{ timeSec: 1, text: "b" }] });
    const two = buildStageState({ ...base, track, deckLyrics: [{ timeSec: 1, text: "a" }, { timeSec: 2, text: "c" }] });
    expect(stageChangeKey(one, 7)).toBe(stageChangeKey(other, 7));
    expect(stageChangeKey(one, 7)).not.toBe(stageChangeKey(two, 7));
    expect(stageChangeKey(buildStageState({ ...base, track: null }), null)).toBe(
      "1|2|true|false|none|QUORVANE STAGE OUTPUT|Audio-Reactive Shader + Karaoke Ready|--|131.3|48000|0",
    );
  });
});

describe("the stage page's record", () => {
  it("reads a stored record whole, and anything less as the initial state", () => {
    const whole = { ...initialStageState(), preset: 2, trackTitle: "Song", lyrics: [{ timeSec: 1, text: "ok" }] };
    expect(storedStageState(JSON.stringify(whole))).toEqual(whole);
    for (const text of [null, "{not json", JSON.stringify({ preset: 2, trackTitle: "Song" }), JSON.stringify({ ...whole, bpm: "128" }), JSON.stringify({ ...whole, lyrics: [{ text: 3 }] })]) {
      expect(storedStageState(text)).toEqual(initialStageState());
    }
  });

  it("keeps the defaults for fields of the wrong type", () => {
    const merged = mergeStageState(initialStageState(), { preset: "2", lyrics: [{ timeSec: 1, text: "ok" }, { text: 3 }], showBanner: false, bpm: null });
    expect(merged).toEqual({ ...initialStageState(), showBanner: false, lyrics: [{ timeSec: 1, text: "ok" }] });
    expect(mergeStageState(initialStageState(), [1, 2])).toEqual(initialStageState());
  });

  it.each([
    { record: { sourceDeck: 0, preset: 1 }, text: "Stage Output • Deck A • Plasma Grid" },
    { record: { sourceDeck: 3, preset: 2 }, text: "Stage Output • Deck D • Spectrum Halo" },
    { record: { sourceDeck: 9, preset: 7 }, text: "Stage Output • Deck A • Visualizer" },
  ])("pill for deck $record.sourceDeck, preset $record.preset", ({ record, text }) => {
    expect(stagePillText(record)).toBe(text);
  });
});

describe("lyricLinesAt", () => {
  const lines = [
    { timeSec: 5, text: "one" },
    { timeSec: 8, text: "two" },
    { timeSec: 12, text: "three" },
  ];
  it.each([
    { at: 0, want: { previous: null, current: "one", next: "two" } },
    { at: 5, want: { previous: null, current: "one", next: "two" } },
    { at: 9.9, want: { previous: "one", current: "two", next: "three" } },
    { at: 60, want: { previous: "two", current: "three", next: null } },
  ])("at $at s", ({ at, want }) => {
    expect(lyricLinesAt(lines, at)).toEqual(want);
  });
  it("shows nothing without lines", () => {
    expect(lyricLinesAt([], 3)).toBeNull();
  });
});
