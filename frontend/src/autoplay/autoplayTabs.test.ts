// Autoplay across tabs: the take-up rule, the kept records, and pages of one program sharing a
// storage and a lock manager, driven on fake timers against a small stand-in for the engine.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeProgram, type FakeProgram } from "../backend/fakeProgram";
import type { TrackRecord } from "../backend/records";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot, GlobalFlags, TELEMETRY_SNAPSHOT_BYTES } from "../decode/telemetry";
import type { AutoplayFade } from "../store/appStoreTypes";
import { createAppStore, type AppStore } from "../store/createAppStore";
import type { LiveTelemetry } from "../store/liveTelemetry";
import { startAutoplayHost, type KeptStorage } from "./autoplayHost";
import { AUTOPLAY_ELSEWHERE, AUTOPLAY_READING } from "./autoplaySession";
import { createDriverLock, type DriverLock, type LockRequester } from "./driverLock";
import { KeptKeys, queueText, readQueue, readRun, runText } from "./keptAutoplay";
import { takeUpPlan, type TakeUpInput } from "./takeUp";

const RATE = 44100;
/** A whole running record as a page keeps it. */
const RUN = { running: true, fade: null, pendingLoad: null, deckTrackIds: [4, null], manualFadeRequests: 0, fadeBeforeEndSec: 10, loop: true, smartTrim: true };
const SONG_SEC = 200;

describe("taking autoplay up", () => {
  const fade: AutoplayFade = { from: 0, to: 1, startPos: -1, startedAtMs: 10_000, durationMs: 8_000 };
  const program = { automixOn: true, playing: [true, true] as const, trackIds: [1, 2] as const, crossfaderPos: -0.5 };
  const input = (patch: Partial<TakeUpInput>): TakeUpInput => ({ fade: null, pendingLoad: null, deckTrackIds: [1, 2], program, nowMs: 12_000, ...patch });

  it.each([
    {
      case: "a fade whose incoming deck plays goes on from the crossfader, ending when it would have",
      input: input({ fade }),
      plan: { running: true, fade: { ...fade, startPos: -0.5, startedAtMs: 12_000, durationMs: 6_000 }, reload: null },
    },
    {
      case: "a fade past its end finishes at once",
      input: input({ fade, nowMs: 30_000 }),
      plan: { running: true, fade: { ...fade, startPos: -0.5, startedAtMs: 30_000, durationMs: 0 }, reload: null },
    },
    {
      case: "a fade whose incoming deck never started is dropped",
      input: input({ fade, program: { ...program, playing: [true, false] } }),
      plan: { running: true, fade: null, reload: null },
    },
    {
      case: "a load that landed is done",
      input: input({ pendingLoad: { deck: 0, trackId: 1 }, deckTrackIds: [7, 2] }),
      plan: { running: true, fade: null, reload: null, deckTrackIds: [1, 2] },
    },
    {
      case: "a load that did not land is made again",
      input: input({ pendingLoad: { deck: 0, trackId: 3 } }),
      plan: { running: true, fade: null, reload: { deck: 0, trackId: 3 } },
    },
    {
      case: "nothing is taken up when the program says autoplay is off",
      input: input({ fade, pendingLoad: { deck: 0, trackId: 3 }, program: { ...program, automixOn: false } }),
      plan: { running: false, fade: null, reload: null },
    },
  ])("$case", ({ input, plan }) => {
    expect(takeUpPlan(input)).toMatchObject(plan);
  });
});

describe("the kept records", () => {
  it("read back into the fields that wrote them, so a tab writing back what it took writes the same text", () => {
    const fields = {
      automixQueue: [testTrack({ id: 4 }), testTrack({ id: -10001, missing_on_disk: true })],
      autoplayCursor: 1,
      activePlaylistName: "Friday",
      playedTrackIds: { 4: true, 12: true } as Record<number, true>,
      automixActive: true,
      autoplayFade: { from: 1, to: 0, startPos: 0.2, startedAtMs: 5, durationMs: 9000 } as AutoplayFade,
      autoplayPendingLoad: { deck: 1 as const, trackId: 4 },
      autoplayDeckTrackIds: [4, null],
      autoplayManualFadeRequest: 3,
      autoplayFadeOutBeforeEndSec: 20,
      autoplayLoopPlaylist: false,
      autoplaySmartTrim: true,
      autoplayCurveBefore: 0.75,
    };
    const queue = queueText(fields);
    const run = runText(fields);
    expect(queueText(readQueue(queue)!)).toBe(queue);
    // What only a deck uses stays out of storage.
    expect(readQueue(queueText({ ...fields, automixQueue: [testTrack({ id: 4, phrases_json: "[{}]" })] }))!.automixQueue[0]!.phrases_json).toBe("[]");
    expect(runText({ ...fields, ...readRun(run) })).toBe(run);
  });

  // Anything on the page's origin, or an older page, may have written these: one field amiss makes
  // the whole record count as absent, never half a queue for a screen to trip over.
  const row = JSON.parse(JSON.stringify(testTrack({ id: 4 }))) as Record<string, unknown>;
  const queueWith = (patch: Record<string, unknown>) => JSON.stringify({ name: "Friday", cursor: 0, rows: [row], ...patch });
  it.each([
    { what: "absent", text: null },
    { what: "not JSON", text: "not json" },
    { what: "rows not a list", text: queueWith({ rows: "all" }) },
    { what: "a row with only id, title, artist and path", text: queueWith({ rows: [{ id: 1, title: "T", artist: "A", file_path: "/a.wav" }] }) },
    { what: "a row whose tempo is text", text: queueWith({ rows: [{ ...row, bpm: "128" }] }) },
    { what: "a row whose tempo is null", text: queueWith({ rows: [{ ...row, bpm: null }] }) },
    { what: "a row with a cue of another shape", text: queueWith({ rows: [{ ...row, cues: [{ slot_index: 0 }] }] }) },
    { what: "a row that is not a record", text: queueWith({ rows: [row, 7] }) },
    { what: "a cursor that is text", text: queueWith({ cursor: "1" }) },
    { what: "no name key", text: JSON.stringify({ cursor: 0, rows: [row] }) },
  ])("a queue text with $what reads as nothing", ({ text }) => {
    expect(readQueue(text)).toBeNull();
  });

  it.each([
    { what: "none (an older page's text)", played: undefined },
    { what: "text", played: "4" },
    { what: "an id as text", played: [4, "12"] },
    { what: "a fraction", played: [4.5] },
    { what: "a record", played: { 4: true } },
  ])("a queue text whose played marks are $what keeps its queue and no marks", ({ played }) => {
    const read = readQueue(queueWith({ played }));
    expect(read?.automixQueue.map((track) => track.id)).toEqual([4]);
    expect(read?.playedTrackIds).toEqual({});
  });

  it.each([
    { what: "running as text", patch: { running: "yes" } },
    { what: "a fade from a deck to itself", patch: { fade: { from: 0, to: 0, startPos: 0, startedAtMs: 0, durationMs: 1 } } },
    { what: "a fade without its start", patch: { fade: { from: 0, to: 1 } } },
    { what: "a load on deck C", patch: { pendingLoad: { deck: 2, trackId: 1 } } },
    { what: "three deck songs", patch: { deckTrackIds: [1, 2, 3] } },
    { what: "no loop key", patch: { loop: undefined } },
  ])("a running text with $what reads as nothing", ({ patch }) => {
    expect(readRun(JSON.stringify({ ...RUN, ...patch }))).toBeNull();
  });

  it("a whole running text keeps its fade settings within their range", () => {
    expect(readRun(JSON.stringify({ ...RUN, fadeBeforeEndSec: 600 }))?.autoplayFadeOutBeforeEndSec).toBe(60);
  });
});

// ---- Pages of one program -------------------------------------------------------------------

interface Truth {
  decks: { track: TrackRecord | null; playhead: number; playing: boolean }[];
  crossfader: number;
  automix: boolean;
  /** Every track loaded, in order. */
  loads: number[];
  /** The page that drives, as the program has it, and when it was last heard from. */
  driver: { page: string | null; heardMs: number };
}

/** The engine as far as autoplay reaches it: what each page's commands do to the decks. */
function engine(truth: Truth) {
  return {
    load_track_to_deck: ({ deck, trackId }: Record<string, unknown>) => {
      const track = testTrack({ id: trackId as number, duration_sec: SONG_SEC });
      truth.decks[deck as number] = { track, playhead: 0, playing: false };
      truth.loads.push(trackId as number);
      return track;
    },
    set_deck_param: ({ deck, param, value }: Record<string, unknown>) => {
      if (param === "Play") truth.decks[deck as number]!.playing = value === 1;
      return null;
    },
    deck_seek: ({ deck, targetFrame }: Record<string, unknown>) => {
      truth.decks[deck as number]!.playhead = targetFrame as number;
      return null;
    },
    set_global_param: ({ param, value }: Record<string, unknown>) => {
      if (param === "CrossfaderPos") truth.crossfader = value as number;
      if (param === "AutomixActive") truth.automix = value === 1;
      return null;
    },
    autoplay_drive: ({ page, ask }: Record<string, unknown>) => {
      const d = truth.driver;
      if (ask === "release") {
        if (d.page === page) d.page = null;
        return { driving: false };
      }
      const silent = d.page !== null && Date.now() - d.heardMs >= 3000;
      const granted = ask === "handed" || silent || (ask === "beat" && (d.page === null || d.page === page));
      if (granted) truth.driver = { page: page as string, heardMs: Date.now() };
      return { driving: granted };
    },
    get_deck_states: () => truth.decks.map((d) => ({ track: d.track, playhead_frame: d.playhead, playing: d.playing })),
  };
}

/** Web Locks as the browser gives them: one holder, waiters in turn, ifAvailable, abort and steal. */
function lockManager(): LockRequester {
  let held = false;
  let holder = 0;
  let stealFrom: ((error: unknown) => void) | null = null;
  const waiting: { callback: (lock: unknown) => unknown; signal?: AbortSignal }[] = [];
  const grant = (callback: (lock: unknown) => unknown): Promise<unknown> => {
    held = true;
    const mine = ++holder;
    return new Promise((resolve, reject) => {
      stealFrom = reject;
      void Promise.resolve(callback({})).finally(() => {
        if (holder !== mine) return; // stolen: the thief holds it now
        held = false;
        stealFrom = null;
        resolve(undefined);
        let next = waiting.shift();
        while (next?.signal?.aborted) next = waiting.shift();
        if (next) void grant(next.callback).catch(() => undefined);
      });
    });
  };
  return {
    request(_name, options, callback) {
      if (options.steal === true) {
        stealFrom?.(new DOMException("stolen", "AbortError"));
        return grant(callback);
      }
      if (!held) return grant(callback);
      if (options.ifAvailable) return Promise.resolve(callback(null));
      return new Promise((_resolve, reject) => {
        const entry = { callback, signal: options.signal };
        waiting.push(entry);
        options.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    },
  };
}

/** One origin's local storage: a write reaches every other page as a storage event. */
function sharedStorage() {
  const data = new Map<string, string>();
  const pages = new Set<(key: string, text: string | null) => void>();
  return (): KeptStorage => {
    let mine: ((key: string, text: string | null) => void) | null = null;
    return {
      read: (key) => data.get(key) ?? null,
      write: (key, text) => {
        data.set(key, text);
        for (const page of pages) if (page !== mine) queueMicrotask(() => page(key, text));
      },
      subscribe: (handler) => {
        mine = handler;
        pages.add(handler);
        return () => pages.delete(handler);
      },
    };
  };
}

interface Tab {
  store: AppStore;
  lock: DriverLock;
  live: LiveTelemetry;
  program: FakeProgram;
  close: () => void;
}

let truth: Truth;
let locks: LockRequester;
let storageFor: () => KeptStorage;
let tabs: Tab[];

function openTab(frozen?: { now: boolean }, own: DriverLock = createDriverLock(locks)): Tab {
  const program = fakeProgram(engine(truth));
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  // A tab that stalls runs no code, so it lets nothing go either.
  const lock = { ...own, release: () => (frozen?.now === true ? undefined : own.release()) };
  const store = createAppStore({ api: program.api, live, autoplayLock: lock });
  store.setState({ bridgeConnection: "open", startupProgress: { percent: 100, stage: "Ready", detail: "", ready: true, error: null } });
  const stop = startAutoplayHost({ store, api: program.api, live, lock, storage: storageFor(), events: new EventTarget() as Window });
  const tab = { store, live, program, lock: own, close: () => {
    stop();
    tabs = tabs.filter((t) => t !== tab);
  } };
  tabs.push(tab);
  return tab;
}

/** Every open page hears the engine's telemetry, and reads its autoplay flag. */
function publish(): void {
  for (const { store, live, program } of tabs) {
    if (store.getState().programAutomixActive !== truth.automix) store.setState({ programAutomixActive: truth.automix });
    live.current.crossfaderPos = truth.crossfader;
    live.current.globalFlags = truth.automix ? GlobalFlags.AUTOMIX_ACTIVE : 0;
    truth.decks.forEach((deck, i) => {
      const record = live.current.decks[i]!;
      record.playheadFrame = deck.playhead;
      record.totalFrames = deck.track ? SONG_SEC * RATE : 0;
      record.flags = (deck.playing ? DeckFlags.PLAYING : 0) | (deck.track ? DeckFlags.TRACK_LOADED : 0);
    });
    program.socket.receiveJson({ event: "quorvane://telemetry", payload: new Array(TELEMETRY_SNAPSHOT_BYTES).fill(0) });
  }
}

/** Time passes for the engine and the pages alike. */
async function run(ms: number): Promise<void> {
  for (let t = 0; t < ms; t += 50) {
    for (const deck of truth.decks) if (deck.playing) deck.playhead = Math.min(SONG_SEC * RATE - 1, deck.playhead + RATE / 20);
    publish();
    await vi.advanceTimersByTimeAsync(50);
  }
}

const crossfaderWrites = (tab: Tab) => tab.program.sentOf("set_global_param").filter((a) => a.param === "CrossfaderPos").map((a) => a.value as number);

beforeEach(() => {
  vi.useFakeTimers();
  truth = { decks: Array.from({ length: 4 }, () => ({ track: null, playhead: 0, playing: false })), crossfader: 0, automix: false, loads: [], driver: { page: null, heardMs: 0 } };
  locks = lockManager();
  storageFor = sharedStorage();
  tabs = [];
});

afterEach(() => {
  for (const tab of [...tabs]) tab.close();
  vi.useRealTimers();
});

describe("pages of one program", () => {
  it("a tab wakes no timer while autoplay is off everywhere, and wakes when another tab starts it", async () => {
    const first = openTab();
    const second = openTab();
    await run(500);
    expect(second.store.getState().autoplayStateRead).toBe(true);
    // No telemetry comes: nothing is left to run on the pages' own clocks.
    await vi.advanceTimersByTimeAsync(1000);
    expect(vi.getTimerCount()).toBe(0);

    first.store.setState({ automixQueue: [1, 2].map((id) => testTrack({ id })) });
    await first.store.getState().toggleAutomix();
    await vi.advanceTimersByTimeAsync(300);
    expect(second.store.getState()).toMatchObject({ automixActive: true, autoplayRunsElsewhere: true });
    expect(first.store.getState().autoplayRunsElsewhere).toBe(false);
  });

  it("one tab drives; another shows its queue, offers no second start, and carries a fade on when the first goes", async () => {
    const first = openTab();
    // No start is offered before the page has heard the program.
    expect(first.store.getState().autoplayStateRead).toBe(false);
    await expect(first.store.getState().startAutoplaySession()).rejects.toThrow(AUTOPLAY_READING);
    await run(300);
    // The songs' placeholder waveforms mark an outro at 29 s: the fade goes by the songs' ends.
    first.store.setState({ automixQueue: [1, 2, 3].map((id) => testTrack({ id })), autoplaySmartTrim: false });
    await first.store.getState().toggleAutomix();
    await run(100);

    const second = openTab();
    await run(300);
    expect(second.store.getState().automixQueue.map((t) => t.id)).toEqual([1, 2, 3]);
    expect(second.store.getState()).toMatchObject({ autoplayCursor: 2, automixActive: true, autoplayRunsElsewhere: true });
    expect(first.store.getState().autoplayRunsElsewhere).toBe(false);
    await expect(second.store.getState().startAutoplaySession()).rejects.toThrow(AUTOPLAY_ELSEWHERE);
    await expect(second.store.getState().stageAutoplayAtIndex(0)).rejects.toThrow(AUTOPLAY_ELSEWHERE);

    // Four seconds before deck A's end the first tab fades to deck B; a second into it, it goes.
    truth.decks[0]!.playhead = (SONG_SEC - 4) * RATE;
    await run(1000);
    expect(truth.decks[1]!.playing).toBe(true);
    expect(second.store.getState().autoplayFade).toMatchObject({ from: 0, to: 1 });
    const where = truth.crossfader;
    expect(where).toBeGreaterThan(-0.7);
    first.close();

    // The second tab goes on from where the crossfader stands, and ends the fade when the first
    // would have: deck A stops and takes the next song, once.
    await run(300);
    expect(second.store.getState().autoplayRunsElsewhere).toBe(false);
    expect(crossfaderWrites(second)[0]).toBeCloseTo(where, 1);
    await run(3000);
    expect(truth).toMatchObject({ crossfader: 1, loads: [1, 2, 3] });
    expect(truth.decks[0]).toMatchObject({ playing: false, playhead: 0, track: { id: 3 } });
    expect(second.store.getState().autoplayCursor).toBe(0);
  });

  it("a stop in the tab that follows stops the tab that drives, and frees the lock for a start anywhere", async () => {
    const first = openTab();
    await run(300);
    first.store.setState({ automixQueue: [1, 2].map((id) => testTrack({ id })) });
    await first.store.getState().toggleAutomix();
    const second = openTab();
    await run(300);
    await second.store.getState().toggleAutomix();
    await run(100);
    expect(first.store.getState()).toMatchObject({ automixActive: false, autoplayRunsElsewhere: false });
    expect(truth.automix).toBe(false);
    await second.store.getState().startAutoplaySession();
    await run(100);
    expect(first.store.getState()).toMatchObject({ automixActive: true, autoplayRunsElsewhere: true });
    expect(second.store.getState().autoplayRunsElsewhere).toBe(false);
  });

  it("a page that hears the program say autoplay runs, with no tab here driving it, offers no start and may stop it", async () => {
    // A page in another browser drives: nothing of it is kept where this page can read it.
    truth.automix = true;
    const page = openTab();
    page.store.setState({ programAutomixActive: true });
    await run(300);
    expect(page.store.getState()).toMatchObject({ automixActive: false, autoplayStateRead: true, autoplayRunsElsewhere: true });
    await expect(page.store.getState().startAutoplaySession()).rejects.toThrow(AUTOPLAY_ELSEWHERE);
    await page.store.getState().toggleAutomix();
    expect(page.program.sentOf("set_global_param")).toEqual([{ param: "AutomixActive", value: 0 }]);
    await run(300);
    expect(page.store.getState().autoplayRunsElsewhere).toBe(false);
  });

  it("the tab that drives stops when the program says autoplay is off: a page of another browser stopped it", async () => {
    const page = openTab();
    await run(300);
    page.store.setState({ automixQueue: [1, 2].map((id) => testTrack({ id })) });
    await page.store.getState().toggleAutomix();
    await run(300);
    expect(page.store.getState().automixActive).toBe(true);
    truth.automix = false;
    await run(400);
    expect(page.store.getState()).toMatchObject({ automixActive: false, autoplayRunsElsewhere: false });
  });

  it("a page that opens after the driving page went makes again a load that did not land", async () => {
    const kept = storageFor();
    const queue = [1, 2, 3].map((id) => testTrack({ id }));
    kept.write(KeptKeys.QUEUE, queueText({ automixQueue: queue, autoplayCursor: 0, activePlaylistName: null, playedTrackIds: {} }));
    kept.write(KeptKeys.RUN, JSON.stringify({ ...RUN, pendingLoad: { deck: 0, trackId: 3 }, deckTrackIds: [1, 2] }));
    // Deck B plays on air; deck A still holds the song before, stopped.
    truth.automix = true;
    truth.crossfader = 1;
    truth.decks[0] = { track: testTrack({ id: 1 }), playhead: 0, playing: false };
    truth.decks[1] = { track: testTrack({ id: 2 }), playhead: RATE * 30, playing: true };
    const page = openTab();
    await run(300);
    expect(page.program.sentOf("load_track_to_deck")).toEqual([{ deck: 0, trackId: 3 }]);
    expect(page.store.getState()).toMatchObject({ automixActive: true, autoplayCursor: 0, autoplayPendingLoad: null, autoplayDeckTrackIds: [3, 2] });
  });

  it("a driving tab that stalls holds the set 3 s at most: a waiting tab takes the drive, fades on time, and the stalled tab follows when it wakes", async () => {
    const stall = { now: false };
    const first = openTab(stall);
    await run(300);
    first.store.setState({ automixQueue: [1, 2, 3].map((id) => testTrack({ id })), autoplaySmartTrim: false });
    await first.store.getState().toggleAutomix();
    const second = openTab();
    await run(600);
    expect(second.store.getState().autoplayRunsElsewhere).toBe(true);

    // The driving tab stops running 8 s before deck A's end (its fade window is 10 s): no fade
    // comes from it, and the waiting tab hears nothing of the drive for 3 s.
    truth.decks[0]!.playhead = (SONG_SEC - 12) * RATE;
    await run(1000);
    stall.now = true;
    first.close();
    await run(2500);
    expect(truth.decks[1]!.playing).toBe(false);
    await run(1500);
    expect(second.store.getState().autoplayRunsElsewhere).toBe(false);
    expect(truth.decks[1]!.playing).toBe(true);
    expect(truth.decks[0]!.playing).toBe(true);

    // The stalled tab wakes (its code runs again): it finds its lock gone, sends nothing to the
    // decks, and follows.
    expect(first.lock.held()).toBe(false);
    stall.now = false;
    const woken = openTab(undefined, first.lock);
    await run(1000);
    expect(woken.store.getState().autoplayRunsElsewhere).toBe(true);
    expect(woken.program.sentOf("set_deck_param")).toEqual([]);
    expect(crossfaderWrites(woken)).toEqual([]);
    await run(8000);
    expect(truth).toMatchObject({ crossfader: 1, loads: [1, 2, 3] });
  });

  it("a page that finds autoplay kept as running, where the program says it is off, leaves it off", async () => {
    storageFor().write(KeptKeys.RUN, JSON.stringify({ ...RUN, deckTrackIds: [null, null] }));
    const page = openTab();
    await run(300);
    expect(page.store.getState()).toMatchObject({ automixActive: false, autoplayRunsElsewhere: false });
    expect(page.program.sentOf("set_deck_param")).toEqual([]);
  });
});
