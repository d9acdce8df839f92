import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeProgram, type FakeProgram } from "../backend/fakeProgram";
import type { TrackRecord } from "../backend/records";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot } from "../decode/telemetry";
import { placeholderWaveform } from "../decode/waveform";
import { createAppStore, type AppStore } from "../store/createAppStore";
import type { LiveTelemetry } from "../store/liveTelemetry";
import { startAutoplayDriver } from "./autoplayDriver";
import { nextQueueSong } from "./nextQueueSong";

const RATE = 44100;

describe("nextQueueSong", () => {
  const queue = (missing: number[] = [], n = 3) => Array.from({ length: n }, (_, i) => ({ missing_on_disk: missing.includes(i) }));

  it.each([
    { case: "the cursor's row", rows: queue(), cursor: 1, loop: false, next: { index: 1, cursor: 2 } },
    { case: "the last row without looping", rows: queue(), cursor: 2, loop: false, next: { index: 2, cursor: 3 } },
    { case: "the last row with looping", rows: queue(), cursor: 2, loop: true, next: { index: 2, cursor: 0 } },
    { case: "past the end without looping", rows: queue(), cursor: 3, loop: false, next: { index: null, cursor: 3 } },
    { case: "past the end with looping", rows: queue(), cursor: 3, loop: true, next: { index: 0, cursor: 1 } },
    { case: "a missing row skipped", rows: queue([1]), cursor: 1, loop: false, next: { index: 2, cursor: 3 } },
    { case: "a missing row skipped, looping", rows: queue([1]), cursor: 1, loop: true, next: { index: 2, cursor: 0 } },
    { case: "a missing last row, no looping", rows: queue([2]), cursor: 2, loop: false, next: { index: null, cursor: 3 } },
    { case: "every row missing", rows: queue([0, 1, 2]), cursor: 1, loop: true, next: { index: null, cursor: 1 } },
    { case: "an empty queue", rows: [], cursor: 0, loop: true, next: { index: null, cursor: 0 } },
    { case: "row 0 for a negative cursor", rows: queue(), cursor: -2, loop: false, next: { index: 0, cursor: 1 } },
  ])("takes $case", ({ rows, cursor, loop, next }) => {
    expect(nextQueueSong(rows, cursor, loop)).toEqual(next);
  });
});

interface Rig {
  store: AppStore;
  live: LiveTelemetry;
  program: FakeProgram;
  stop: () => void;
}

let rig: Rig;

/** A store over a fake program that loads any id, and the driver running on fake timers. */
function startRig(): Rig {
  const program = fakeProgram({
    load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number, duration_sec: 200 }),
  });
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  const store = createAppStore({ api: program.api, live });
  // The driver alone, without the tab keeping: what the program plays counts as read.
  store.setState({ autoplayStateRead: true });
  const stop = startAutoplayDriver({ store, api: program.api, live, now: () => Date.now() });
  return { store, live, program, stop };
}

/** Deck `deck` holds `track` and plays, with `leftSec` seconds to its end. */
function playing(deck: number, track: TrackRecord, leftSec: number): void {
  const record = rig.live.current.decks[deck]!;
  record.totalFrames = track.duration_sec * RATE;
  record.playheadFrame = (track.duration_sec - leftSec) * RATE;
  record.flags |= DeckFlags.PLAYING;
  rig.store.setState((s) => {
    const loadedTracks = [...s.loadedTracks];
    loadedTracks[deck] = track;
    return { loadedTracks };
  });
}

const ticks = async (count: number) => {
  for (let i = 0; i < count; i++) await vi.advanceTimersByTimeAsync(50);
};

beforeEach(() => {
  vi.useFakeTimers();
  rig = startRig();
});

afterEach(() => {
  rig.stop();
  vi.useRealTimers();
});

describe("the autoplay driver", () => {
  it("starts the waiting deck when the fade window opens and crosses the fader over the time left", async () => {
    const { store, program } = rig;
    store.setState({ automixActive: true, crossfaderPos: -1, automixQueue: [testTrack({ id: 30 })], autoplayCursor: 0 });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), 4);
    playing(1, testTrack({ id: 20, duration_sec: 200 }), 200);
    rig.live.current.decks[1]!.flags &= ~DeckFlags.PLAYING;

    await ticks(1);
    expect(program.sentOf("set_deck_param")).toEqual([{ deck: 1, param: "Play", value: 1 }]);
    expect(program.sentOf("deck_seek")).toEqual([{ deck: 1, targetFrame: 0 }]);
    expect(store.getState().crossfaderCurve).toBe(0);

    // A 4 s fade at 20 ticks a second.
    await ticks(79);
    expect(store.getState().crossfaderPos).toBeLessThan(1);
    expect(store.getState().autoplayTransitionPct).toBeCloseTo((79 / 80) * 100, 6);
    await ticks(1);
    expect(store.getState().crossfaderPos).toBe(1);
    expect(store.getState().autoplayTransitionPct).toBeNull();
    expect(program.sentOf("set_global_param").filter((a) => a.param === "CrossfaderPos")).toHaveLength(80);

    // The old deck stops, rewinds and takes the next song.
    expect(program.sentOf("set_deck_param").at(-1)).toEqual({ deck: 0, param: "Play", value: 0 });
    await ticks(2);
    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 0, trackId: 30 }]);
    expect(store.getState().loadedTracks[0]!.id).toBe(30);
    // Looping is on by default: after the only row the cursor wraps to it again.
    expect(store.getState().autoplayCursor).toBe(0);
    expect(rig.live.current.decks[0]!.playheadFrame).toBe(0);
  });

  it.each([
    { case: "an outro at 8 s is ignored: the end is the full length", outro: 8, leftSec: 5, fades: true },
    { case: "an outro at 150 s ends the song there", outro: 150, leftSec: 55, fades: true },
    { case: "before the window of an outro at 150 s", outro: 150, leftSec: 70, fades: false },
  ])("with Smart Trim, $case", async ({ outro, leftSec, fades }) => {
    const { store, program } = rig;
    store.setState({
      automixActive: true,
      crossfaderPos: -1,
      waveforms: [{ ...placeholderWaveform(128), outroStartSec: outro }, null, null, null],
    });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), leftSec);
    store.setState((s) => ({ loadedTracks: [s.loadedTracks[0]!, testTrack({ id: 20 }), null, null] }));
    await ticks(1);
    expect(program.sentOf("set_deck_param")).toEqual(fades ? [{ deck: 1, param: "Play", value: 1 }] : []);
  });

  it("starts the waiting deck at the end of its intro when Smart Trim is on", async () => {
    const { store, program } = rig;
    store.setState({
      automixActive: true,
      crossfaderPos: 1,
      waveforms: [{ ...placeholderWaveform(128), introEndSec: 2.5 }, null, null, null],
    });
    playing(1, testTrack({ id: 20, duration_sec: 200 }), 3);
    store.setState((s) => ({ loadedTracks: [testTrack({ id: 10, sample_rate: 48000 }), s.loadedTracks[1]!, null, null] }));
    await ticks(1);
    expect(program.sentOf("deck_seek")).toEqual([{ deck: 0, targetFrame: 120000 }]);
    expect(program.sentOf("set_deck_param")).toEqual([{ deck: 0, param: "Play", value: 1 }]);
  });

  it("on a manual request with an empty waiting deck, loads the next song first and fades over the whole window", async () => {
    const { store, program } = rig;
    store.setState({ automixActive: true, crossfaderPos: -1, automixQueue: [testTrack({ id: 7 }), testTrack({ id: 8 })], autoplayCursor: 0 });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), 120);
    await ticks(1);
    expect(program.sent).toEqual([]);
    store.getState().triggerAutoplayFadeNow();
    await ticks(1);
    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 1, trackId: 7 }]);
    expect(store.getState().autoplayCursor).toBe(1);
    expect(program.sentOf("set_deck_param")).toEqual([{ deck: 1, param: "Play", value: 1 }]);
    // A 10 s fade: 200 ticks.
    await ticks(199);
    expect(store.getState().crossfaderPos).toBeLessThan(1);
    await ticks(2);
    expect(store.getState().crossfaderPos).toBe(1);
  });

  it("drops fade requests made while autoplay is off, and does nothing without a playing deck", async () => {
    const { store, program } = rig;
    store.getState().triggerAutoplayFadeNow();
    playing(0, testTrack({ id: 10 }), 120);
    store.setState((s) => ({ loadedTracks: [s.loadedTracks[0]!, testTrack({ id: 20 }), null, null] }));
    await ticks(2);
    store.setState({ automixActive: true, crossfaderPos: -1 });
    await ticks(2);
    expect(program.sent).toEqual([]);
    rig.live.current.decks[0]!.flags = 0;
    store.getState().triggerAutoplayFadeNow();
    await ticks(2);
    expect(program.sent).toEqual([]);
  });

  it("lets the last song play out when the queue is used up without looping", async () => {
    const { store, program } = rig;
    const queue = [testTrack({ id: 1 }), testTrack({ id: 2 }), testTrack({ id: 3 })];
    store.setState({ automixActive: true, crossfaderPos: -1, automixQueue: queue, autoplayCursor: 3, autoplayLoopPlaylist: false });
    playing(0, testTrack({ id: 3, duration_sec: 200 }), 4);
    await ticks(5);
    expect(program.sent).toEqual([]);
    expect(store.getState().autoplayCursor).toBe(3);
  });
});

describe("autoplay sessions", () => {
  it("stages index 5 of a three-row queue without looping: row 2 on deck A, deck B empty, cursor 3", async () => {
    const { store, program } = rig;
    const queue = [testTrack({ id: 1 }), testTrack({ id: 2 }), testTrack({ id: 3 })];
    store.setState({ automixQueue: queue, autoplayLoopPlaylist: false, loadedTracks: [null, testTrack({ id: 9 }), null, null] });
    await store.getState().stageAutoplayAtIndex(5);
    const s = store.getState();
    expect(s.loadedTracks[0]!.id).toBe(3);
    expect(s.loadedTracks[1]).toBeNull();
    expect(s.autoplayCursor).toBe(3);
    expect(s.crossfaderPos).toBe(-1);
    expect(s.automixActive).toBe(false);
    expect(program.sentOf("set_global_param")).toContainEqual({ param: "AutomixActive", value: 0 });
  });

  it("stages a row and the one after it, skipping a missing row by clearing its deck", async () => {
    const { store } = rig;
    const queue = [testTrack({ id: 1 }), testTrack({ id: -10001, missing_on_disk: true }), testTrack({ id: 3 })];
    store.setState({ automixQueue: queue, autoplayLoopPlaylist: true });
    await store.getState().stageAutoplayAtIndex(0);
    expect(store.getState().loadedTracks.map((t) => t?.id ?? null)).toEqual([1, null, null, null]);
    expect(store.getState().autoplayCursor).toBe(2);
    await store.getState().stageAutoplayAtIndex(2);
    expect(store.getState().loadedTracks.map((t) => t?.id ?? null)).toEqual([3, 1, null, null]);
    expect(store.getState().autoplayCursor).toBe(1);
  });

  it("starts from an idle pair of decks by staging the queue and playing deck A", async () => {
    const { store, program } = rig;
    store.setState({ automixQueue: [testTrack({ id: 1 }), testTrack({ id: 2 }), testTrack({ id: 3 })] });
    await store.getState().toggleAutomix();
    const s = store.getState();
    expect(s.loadedTracks.map((t) => t?.id ?? null)).toEqual([1, 2, null, null]);
    expect(s).toMatchObject({ automixActive: true, autoplayCursor: 2, playedTrackIds: { 1: true } });
    expect(program.sentOf("set_deck_param").at(-1)).toEqual({ deck: 0, param: "Play", value: 1 });
    expect(program.sentOf("set_global_param").at(-1)).toEqual({ param: "AutomixActive", value: 1 });
    expect(rig.live.current.decks[0]!.flags & DeckFlags.PLAYING).toBe(DeckFlags.PLAYING);
    await store.getState().toggleAutomix();
    expect(store.getState().automixActive).toBe(false);
    expect(program.sentOf("set_global_param").at(-1)).toEqual({ param: "AutomixActive", value: 0 });
  });

  it("takes over a playing deck without restaging it", async () => {
    const { store, program } = rig;
    playing(0, testTrack({ id: 5 }), 100);
    store.setState({ automixQueue: [testTrack({ id: 1 })] });
    await store.getState().toggleAutomix();
    expect(store.getState()).toMatchObject({ automixActive: true, crossfaderCurve: 0 });
    expect(program.sentOf("load_track_to_deck")).toEqual([]);
  });

  it("continues a session whose deck A holds the song autoplay put there: loads the cursor's row onto deck B", async () => {
    const { store, program } = rig;
    const queue = [testTrack({ id: 1 }), testTrack({ id: -10002, missing_on_disk: true }), testTrack({ id: 3 })];
    store.setState({ automixQueue: queue, autoplayCursor: 1, loadedTracks: [queue[0]!, null, null, null], autoplayDeckTrackIds: [1, null] });
    await store.getState().startAutoplaySession();
    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 1, trackId: 3 }]);
    expect(store.getState()).toMatchObject({ autoplayCursor: 0, automixActive: true, crossfaderPos: -1 });
  });

  it("starts from the queue's first row, not from what the DJ left on the decks, and leaves their loops", async () => {
    const { store, program } = rig;
    const queue = [testTrack({ id: 1 }), testTrack({ id: 2 }), testTrack({ id: 3 }), testTrack({ id: 4 })];
    // Deck A holds a queue song the DJ loaded by hand, deck B another with a loop running.
    store.setState({ automixQueue: queue, loadedTracks: [queue[2]!, queue[3]!, null, null] });
    rig.live.current.decks[1]!.flags = DeckFlags.LOOP_ACTIVE;
    await store.getState().toggleAutomix();
    expect(store.getState().loadedTracks.map((t) => t?.id ?? null)).toEqual([1, 2, null, null]);
    expect(store.getState().autoplayCursor).toBe(2);
    expect(program.sentOf("deck_exit_loop")).toEqual([{ deck: 1 }]);
    expect(program.sentOf("set_deck_param").at(-1)).toEqual({ deck: 0, param: "Play", value: 1 });
  });

  it("leaves the DJ's loops alone until it moves on, then releases the incoming deck's and says so", async () => {
    const { store, program } = rig;
    store.setState({ automixActive: true, crossfaderPos: -1, automixQueue: [testTrack({ id: 30 })], autoplayCursor: 0 });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), 100);
    store.setState((s) => ({ loadedTracks: [s.loadedTracks[0]!, testTrack({ id: 20 }), null, null] }));
    rig.live.current.decks[0]!.flags |= DeckFlags.LOOP_ACTIVE;
    rig.live.current.decks[1]!.flags |= DeckFlags.LOOP_ACTIVE;
    await ticks(40);
    expect(program.sentOf("deck_exit_loop")).toEqual([]);

    // The DJ asks for the next song: the waiting deck comes in from its start, out of its loop.
    store.getState().triggerAutoplayFadeNow();
    await ticks(1);
    expect(program.sentOf("deck_exit_loop")).toEqual([{ deck: 1 }]);
    expect(store.getState().boothToast).toBe("Autoplay released the loop on Deck B to move on to the next song");
    // The outgoing deck loops on under the fade and leaves its loop as it stops.
    await ticks(199);
    expect(program.sentOf("deck_exit_loop")).toEqual([{ deck: 1 }]);
    await ticks(1);
    expect(program.sentOf("deck_exit_loop")).toEqual([{ deck: 1 }, { deck: 0 }]);
  });

  it.each([
    { case: "ran out, the waiting deck stopped", playhead: "end", standbyPlays: false, starts: true },
    { case: "paused by the DJ mid-song", playhead: "middle", standbyPlays: false, starts: false },
    { case: "ran out while the waiting deck already plays", playhead: "end", standbyPlays: true, starts: false },
  ])("a song on air that is $case: the next one starts now $starts", async ({ playhead, standbyPlays, starts }) => {
    const { store, program } = rig;
    store.setState({ automixActive: true, crossfaderPos: -1 });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), playhead === "end" ? 1 / RATE : 100);
    rig.live.current.decks[0]!.flags &= ~DeckFlags.PLAYING;
    store.setState((s) => ({ loadedTracks: [s.loadedTracks[0]!, testTrack({ id: 20 }), null, null] }));
    if (standbyPlays) rig.live.current.decks[1]!.flags |= DeckFlags.PLAYING;
    await ticks(1);
    expect(program.sentOf("set_deck_param")).toEqual(starts ? [{ deck: 1, param: "Play", value: 1 }] : []);
    // A quick fade from the silent deck.
    if (starts) {
      await ticks(10);
      expect(store.getState().crossfaderPos).toBe(1);
    }
  });

  it("knows the fade's direction from its first moment, before the crossfader has moved", async () => {
    const { store } = rig;
    store.setState({ automixActive: true, crossfaderPos: -1 });
    playing(0, testTrack({ id: 10, duration_sec: 200 }), 4);
    store.setState((s) => ({ loadedTracks: [s.loadedTracks[0]!, testTrack({ id: 20 }), null, null] }));
    await ticks(1);
    expect(store.getState()).toMatchObject({ crossfaderPos: -1, autoplayTransitionPct: 0, autoplayFade: { from: 0, to: 1 } });
  });

  it("sets the next song only inside the queue", () => {
    const { store } = rig;
    store.setState({ automixQueue: [testTrack({ id: 1, title: "One" }), testTrack({ id: 2, title: "Two" })] });
    expect(store.getState().setAsNextInAutoplay(1)).toEqual({ deckLoaded: null, title: "Two" });
    expect(store.getState().autoplayCursor).toBe(1);
    expect(store.getState().setAsNextInAutoplay(2)).toBeNull();
    expect(store.getState().autoplayCursor).toBe(1);
  });
});
