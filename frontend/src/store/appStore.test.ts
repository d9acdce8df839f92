import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackendApi } from "../backend/backendApi";
import { fakeProgram, type FakeProgram } from "../backend/fakeProgram";
import { savedSet, testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot, GlobalFlags } from "../decode/telemetry";
import { boothLockRefusal, BOOTH_LOCK_ARMED, createAppStore } from "./createAppStore";
import { setLivePlayhead, setLivePlaying, type LiveTelemetry } from "./liveTelemetry";
import { readAutoplayListDisplay } from "./settings";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function previewStore() {
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  return { store: createAppStore({ api: createBackendApi(null), live }), live };
}

function nativeStore(program: FakeProgram = fakeProgram()) {
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  return { store: createAppStore({ api: program.api, live }), live, program };
}

/** A waveform file of `seconds` at 44.1 kHz without bins. */
function waveformBytes(seconds: number): Uint8Array {
  const bytes = new Uint8Array(64);
  const view = new DataView(bytes.buffer);
  view.setUint32(8, 44100, true);
  view.setBigUint64(16, BigInt(seconds * 44100), true);
  return bytes;
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("the autoplay queue's cursor", () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => testTrack({ id: i + 1 }));

  it.each([
    { edit: "insert 2 tracks at 0", cursor: 3, run: (s: S) => s.insertTracksInAutoplayQueue(rows(2), 0), after: 5 },
    { edit: "insert 2 tracks at 4", cursor: 3, run: (s: S) => s.insertTracksInAutoplayQueue(rows(2), 4), after: 3 },
    { edit: "insert at the cursor", cursor: 3, run: (s: S) => s.insertTracksInAutoplayQueue(rows(1), 3), after: 4 },
    { edit: "insert nothing", cursor: 3, run: (s: S) => s.insertTracksInAutoplayQueue([], 0), after: 3 },
    { edit: "remove row 2", cursor: 2, run: (s: S) => s.removeAutoplayIndex(2), after: 2 },
    { edit: "remove row 1", cursor: 2, run: (s: S) => s.removeAutoplayIndex(1), after: 1 },
    { edit: "remove the last row at the end", cursor: 6, run: (s: S) => s.removeAutoplayIndex(5), after: 5 },
    { edit: "move the cursor's row 2 to 5", cursor: 2, run: (s: S) => s.moveAutoplayIndex(2, 5), after: 5 },
    { edit: "move row 0 to 4", cursor: 2, run: (s: S) => s.moveAutoplayIndex(0, 4), after: 1 },
    { edit: "move row 4 to 0", cursor: 2, run: (s: S) => s.moveAutoplayIndex(4, 0), after: 3 },
    { edit: "move row 4 to 5", cursor: 2, run: (s: S) => s.moveAutoplayIndex(4, 5), after: 2 },
    { edit: "move outside the queue", cursor: 2, run: (s: S) => s.moveAutoplayIndex(0, 6), after: 2 },
    { edit: "move at the end", cursor: 6, run: (s: S) => s.moveAutoplayIndex(0, 5), after: 6 },
  ])("$edit with cursor $cursor leaves it at $after", ({ cursor, run, after }) => {
    const { store } = previewStore();
    store.getState().replaceAutomixQueue(rows(6), "Set");
    store.getState().setAutoplayCursor(cursor);
    const song = store.getState().automixQueue[cursor]?.id;
    run(store.getState());
    expect(store.getState().autoplayCursor).toBe(after);
    // The cursor stays on the same song whenever that song is still in the queue.
    if (song !== undefined && store.getState().automixQueue.some((t) => t.id === song) && after < 6) {
      expect(store.getState().automixQueue[after]!.id).toBe(song);
    }
  });

  it("moves a row under the next song, and answers null where there is nothing to move", () => {
    const { store } = previewStore();
    const s = () => store.getState();
    s().replaceAutomixQueue(rows(1), null);
    expect(s().moveUnderNextInAutoplay(0)).toBeNull();
    s().replaceAutomixQueue(rows(5), null);
    s().setAutoplayCursor(1);
    expect(s().moveUnderNextInAutoplay(1)).toBeNull();
    expect(s().moveUnderNextInAutoplay(7)).toBeNull();
    expect(s().moveUnderNextInAutoplay(4)).toEqual({ title: "Track 5", targetIndex: 2 });
    expect(s().automixQueue.map((t) => t.id)).toEqual([1, 2, 5, 3, 4]);
    expect(s().moveUnderNextInAutoplay(0)).toEqual({ title: "Track 1", targetIndex: 1 });
    expect(s().automixQueue.map((t) => t.id)).toEqual([2, 1, 5, 3, 4]);
    expect(s().autoplayCursor).toBe(0);
  });

  it("replaces, appends, removes by id and clears", () => {
    const { store } = previewStore();
    const s = () => store.getState();
    s().replaceAutomixQueue(rows(3), "Friday");
    s().setAutoplayCursor(2);
    s().addToAutomixQueue(testTrack({ id: 2 }));
    s().appendTracksToAutoplayQueue([testTrack({ id: 9 })]);
    s().removeFromAutomixQueue(2);
    expect(s().automixQueue.map((t) => t.id)).toEqual([1, 3, 9]);
    expect(s().autoplayCursor).toBe(2);
    expect(s().activePlaylistName).toBe("Friday");
    s().replaceAutomixQueue(rows(2));
    expect([s().autoplayCursor, s().activePlaylistName]).toEqual([0, null]);
    s().setAutoplayCursor(1);
    s().clearAutomixQueue();
    expect([s().automixQueue, s().autoplayCursor]).toEqual([[], 0]);
    s().setAutoplayFadeOutBeforeEndSec(0);
    expect(s().autoplayFadeOutBeforeEndSec).toBe(1);
    s().setAutoplayFadeOutBeforeEndSec(90);
    expect(s().autoplayFadeOutBeforeEndSec).toBe(60);
  });
});

type S = ReturnType<ReturnType<typeof previewStore>["store"]["getState"]>;

describe("settings in local storage", () => {
  it.each([
    [null, 14],
    ["30", 14],
    ["10", 14],
    ["abc", 14],
    ["", 14],
    ["12.6", 13],
    ["15.6", 16],
    ["22", 22],
  ])("reads a stored font size of %j as %j", (stored, size) => {
    if (stored !== null) localStorage.setItem("quorvane.ui.listFontSizePx", stored);
    expect(previewStore().store.getState().listFontSizePx).toBe(size);
  });

  it.each([
    [null, "2-deck"],
    ["autoplay", "autoplay"],
    ["8-deck", "2-deck"],
  ])("reads a stored layout of %j as %j", (stored, layout) => {
    if (stored !== null) localStorage.setItem("quorvane.ui.lastLayout", stored);
    expect(previewStore().store.getState().layout).toBe(layout);
  });

  it.each([
    [null, "detailed"],
    ["dense", "dense"],
    ["compact", "detailed"],
  ])("reads a stored autoplay list display of %j as %j", (stored, display) => {
    if (stored !== null) localStorage.setItem("quorvane.autoplay.listDisplay", stored);
    expect(readAutoplayListDisplay()).toBe(display);
  });

  it("stores what the setters accept", () => {
    const { store } = previewStore();
    store.getState().setListFontSizePx(30.2);
    store.getState().setLayout("prep");
    store.getState().setMusicBaseFolder("/home/dj/Music");
    expect(store.getState().listFontSizePx).toBe(22);
    expect(localStorage.getItem("quorvane.ui.listFontSizePx")).toBe("22");
    expect(localStorage.getItem("quorvane.ui.lastLayout")).toBe("prep");
    expect(localStorage.getItem("quorvane.ui.musicBaseFolder")).toBe("/home/dj/Music");
    expect(previewStore().store.getState()).toMatchObject({ listFontSizePx: 22, layout: "prep", musicBaseFolder: "/home/dj/Music" });
  });
});

describe("controls send their parameters", () => {
  it("maps deck controls to their DeckParam, switches as 1 or 0, and keeps page-only controls", async () => {
    const { store, program } = nativeStore();
    const s = store.getState();
    s.setDeckControl(1, "fader", 0.25);
    s.setDeckControl(2, "keyLock", false);
    s.setDeckControl(0, "pflCue", true);
    s.setDeckControl(3, "padMode", "loop");
    s.setCrossfader(-0.5);
    s.toggleSplitCue();
    s.toggleSandboxMode();
    s.setFxUnit(1, { wetDry: 0.8, slots: [{ enabled: true, fxType: 4, param: 0.2 }, ...store.getState().fxUnits[1]!.slots.slice(1)] });
    await flush();
    expect(program.sentOf("set_deck_param")).toEqual([
      { deck: 1, param: "ChannelFader", value: 0.25 },
      { deck: 2, param: "KeyLockEnabled", value: 0 },
      { deck: 0, param: "PflCueEnabled", value: 1 },
    ]);
    expect(store.getState().deckControls[3]!.padMode).toBe("loop");
    expect(program.sentOf("set_global_param")).toEqual([
      { param: "CrossfaderPos", value: -0.5 },
      { param: "SplitCueEnabled", value: 1 },
    ]);
    expect(program.sentOf("set_sandbox_mode")).toEqual([{ enabled: true }]);
    expect(program.sentOf("set_fx_param").map((a) => [a.param, a.value])).toEqual([
      ["WetDry", 0.8],
      ["Slot1Enabled", 1], ["Slot1Type", 4], ["Slot1Param", 0.2],
      ["Slot2Enabled", 0], ["Slot2Type", 5], ["Slot2Param", 0.4],
      ["Slot3Enabled", 0], ["Slot3Type", 6], ["Slot3Param", 0.35],
    ]);
  });

  it("starts from the documented mixer defaults", () => {
    const s = previewStore().store.getState();
    expect(s.deckControls.map((d) => [d.pflCue, d.xfAssign])).toEqual([[false, 0], [true, 2], [false, 0], [false, 2]]);
    expect(s.fxUnits.map((u) => [u.deckMask, u.slots.map((slot) => slot.fxType)])).toEqual([[1, [1, 2, 3]], [2, [7, 5, 6]]]);
    expect(s.startupProgress).toMatchObject({ stage: "UI Preview Ready", ready: true });
    expect(nativeStore().store.getState().startupProgress).toMatchObject({ percent: 5, stage: "Starting Quorvane Rezore", ready: false });
  });
});

describe("loading a track onto a deck", () => {
  it("refuses while booth lock is on and the deck plays, showing why for 4 s and sending nothing", async () => {
    vi.useFakeTimers();
    const { store, live, program } = nativeStore();
    store.setState({ boothLock: true });
    live.current.decks[0]!.flags |= DeckFlags.PLAYING;
    const before = store.getState().loadedTracks;
    await store.getState().loadTrackToDeck(0, testTrack());
    expect(store.getState().boothToast).toBe(
      "Booth Lock Active: Deck A is playing live. Pause Deck A or unlock Booth Lock before loading.",
    );
    expect(program.sent).toEqual([]);
    expect(store.getState().loadedTracks).toBe(before);
    vi.advanceTimersByTime(3999);
    expect(store.getState().boothToast).not.toBe("");
    vi.advanceTimersByTime(1);
    expect(store.getState().boothToast).toBe("");
  });

  it("rejects a track whose file is missing", async () => {
    const { store, program } = nativeStore();
    await expect(store.getState().loadTrackToDeck(1, testTrack({ id: -10001, file_path: "/gone.flac" }))).rejects.toBe(
      "File not found on disk: /gone.flac",
    );
    await expect(store.getState().loadTrackToDeck(1, testTrack({ missing_on_disk: true, file_path: "/x.flac" }))).rejects.toBe(
      "File not found on disk: /x.flac",
    );
    expect(program.sent).toEqual([]);
  });

  it("stores the program's record with its waveform and lyrics and marks the live deck", async () => {
    const program = fakeProgram({
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number, waveform_cache_path: "/w/7.qvwf", lyrics_lrc_path: "/m/7.lrc" }),
      get_waveform_qvwf: () => waveformBytes(60),
      get_track_lyrics_lrc: () => "[00:01]One\n[00:02]Two",
    });
    const { store, live } = nativeStore(program);
    await store.getState().loadTrackToDeck(2, testTrack({ id: 7, bpm: 127 }));
    const s = store.getState();
    expect(s.loadedTracks[2]).toMatchObject({ id: 7, waveform_cache_path: "/w/7.qvwf" });
    expect(s.waveforms[2]).toMatchObject({ totalFrames: 60 * 44100 });
    expect(s.lyrics[2]).toEqual([{ timeSec: 1, text: "One" }, { timeSec: 2, text: "Two" }]);
    expect(live.current.decks[2]).toMatchObject({ totalFrames: 60 * 44100, effectiveBpm: 127 });
    expect(live.current.decks[2]!.flags & DeckFlags.TRACK_LOADED).toBe(DeckFlags.TRACK_LOADED);
    expect(program.sent.map((c) => c.cmd)).toEqual(["load_track_to_deck", "get_waveform_qvwf", "get_track_lyrics_lrc"]);
  });

  it("takes a deck's analysed record and waveform when the analysis lands after the load", async () => {
    const placeholder = testTrack({ id: 7, bpm: 120, camelot_key: "8A", musical_key: "Am", waveform_cache_path: "" });
    const analysed = testTrack({ id: 7, bpm: 174, camelot_key: "4A", musical_key: "Fm", waveform_cache_path: "/w/7.qvwf" });
    const program = fakeProgram({
      load_track_to_deck: () => placeholder,
      get_tracks_by_ids: () => [analysed, testTrack({ id: 9, bpm: 90 })],
      get_waveform_qvwf: () => waveformBytes(60),
    });
    const { store } = nativeStore(program);
    await store.getState().loadTrackToDeck(1, placeholder);
    expect(store.getState().waveforms[1]).toMatchObject({ totalFrames: 30 * 44100 });  // the placeholder drawing

    await store.getState().refreshLoadedTrackRecords();
    const s = store.getState();
    expect(s.loadedTracks[1]).toMatchObject({ id: 7, bpm: 174, camelot_key: "4A", musical_key: "Fm" });
    expect(s.waveforms[1]).toMatchObject({ totalFrames: 60 * 44100 });
    expect(s.loadedTracks[0]).toBeNull();
    expect(program.sent.filter((c) => c.cmd === "get_tracks_by_ids").map((c) => c.args)).toEqual([{ trackIds: [7] }]);
  });

  it("keeps the new track with a placeholder and no lyrics when its side files cannot be read", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const program = fakeProgram({
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number, bpm: 0, waveform_cache_path: "/w/a.qvwf", lyrics_lrc_path: "/m/a.lrc" }),
      get_waveform_qvwf: () => waveformBytes(60),
      get_track_lyrics_lrc: () => "[00:01]Old song",
    });
    const { store } = nativeStore(program);
    await store.getState().loadTrackToDeck(0, testTrack({ id: 1 }));
    program.answer({
      get_waveform_qvwf: () => {
        throw "Invalid QVWF waveform cache file";
      },
      get_track_lyrics_lrc: () => {
        throw "No such file or directory";
      },
    });
    await store.getState().loadTrackToDeck(0, testTrack({ id: 2 }));
    const s = store.getState();
    expect(s.loadedTracks[0]!.id).toBe(2);
    // The placeholder is 30 s long; bpm 0 draws it at 128 BPM.
    expect(s.waveforms[0]).toMatchObject({ totalFrames: 30 * 44100, outroStartSec: 29 });
    expect(s.lyrics[0]).toEqual([]);
    warn.mockRestore();
  });

  it("turns the program's booth-lock refusal into the toast and passes other errors on", async () => {
    const program = fakeProgram({
      load_track_to_deck: () => {
        throw boothLockRefusal(1);
      },
    });
    const { store } = nativeStore(program);
    await store.getState().loadTrackToDeck(1, testTrack());
    expect(store.getState().boothToast).toBe(boothLockRefusal(1));
    expect(store.getState().loadedTracks[1]).toBeNull();
    program.answer({
      load_track_to_deck: () => {
        throw "No decodable audio track found";
      },
    });
    await expect(store.getState().loadTrackToDeck(1, testTrack())).rejects.toBe("No decodable audio track found");
  });

  it("keeps the later of two loads on one deck, whichever answers last", async () => {
    const answers: ((track: unknown) => void)[] = [];
    const program = fakeProgram({ load_track_to_deck: () => new Promise((resolve) => answers.push(resolve)) });
    const { store } = nativeStore(program);
    const first = store.getState().loadTrackToDeck(0, testTrack({ id: 1 }));
    const second = store.getState().loadTrackToDeck(0, testTrack({ id: 2 }));
    await flush();
    answers[1]!(testTrack({ id: 2 }));
    await second;
    answers[0]!(testTrack({ id: 1 }));
    await first;
    expect(store.getState().loadedTracks[0]!.id).toBe(2);
  });

  it("loads the preview's placeholder and demo lyrics without the program", async () => {
    const { store } = previewStore();
    await store.getState().loadTrackToDeck(3, testTrack({ id: 4, bpm: 96 }));
    const s = store.getState();
    expect(s.loadedTracks[3]!.id).toBe(4);
    expect(s.waveforms[3]!.detailBinCount).toBe(13230);
    expect(s.lyrics[3]!.map((l) => l.timeSec)).toEqual([0, 3.75, 7.5]);
    s.clearDeck(3);
    expect([store.getState().loadedTracks[3], store.getState().waveforms[3], store.getState().lyrics[3]]).toEqual([null, null, []]);
  });
});

describe("telemetry in the store", () => {
  it("marks playing decks' tracks as played and follows the engine's sandbox and recording flags", async () => {
    const { store } = nativeStore();
    store.setState({ loadedTracks: [testTrack({ id: 1 }), testTrack({ id: 2 }), null, testTrack({ id: 4 })] });
    const snapshot = defaultTelemetrySnapshot();
    snapshot.decks[1]!.flags = DeckFlags.PLAYING;
    snapshot.decks[2]!.flags = DeckFlags.PLAYING;
    snapshot.globalFlags = GlobalFlags.SANDBOX_ACTIVE | GlobalFlags.RECORDING_ACTIVE;
    store.getState().updateUiTelemetry(snapshot);
    expect(store.getState()).toMatchObject({ playedTrackIds: { 2: true }, sandboxMode: true, recordingActive: true });
    expect(store.getState().uiTelemetry).toEqual(snapshot);
    const played = store.getState().playedTrackIds;
    store.getState().updateUiTelemetry(snapshot);
    expect(store.getState().playedTrackIds).toBe(played);
  });

  it("keeps its own copy: writes into the live snapshot never reach it, and an unchanged snapshot changes nothing", () => {
    const { store, live } = previewStore();
    const first = defaultTelemetrySnapshot();
    first.decks[0]!.playheadFrame = 1000;
    live.current = first;
    store.getState().updateUiTelemetry(first);
    const kept = store.getState().uiTelemetry;
    expect(kept).not.toBe(first);
    expect(kept.decks[0]).not.toBe(first.decks[0]);

    // An action's in-place write into the live record, as play and seek do.
    setLivePlaying(live, 0, true);
    setLivePlayhead(live, 0, 5000);
    expect(kept.decks[0]).toMatchObject({ playheadFrame: 1000, flags: 0 });

    // The same values again (a new sequence number only): the store does not change at all.
    const updates = vi.fn();
    const unsubscribe = store.subscribe(updates);
    store.getState().updateUiTelemetry({ ...defaultTelemetrySnapshot(), sequenceNumber: 9, decks: [{ ...kept.decks[0]! }, ...kept.decks.slice(1)] });
    expect(updates).not.toHaveBeenCalled();

    // Deck B moves: a new record, deck A's record kept, deck B's a copy.
    const moved = { ...kept, decks: kept.decks.map((deck, index) => (index === 1 ? { ...deck, playheadFrame: 42 } : { ...deck })) };
    store.getState().updateUiTelemetry(moved);
    const next = store.getState().uiTelemetry;
    expect(updates).toHaveBeenCalledTimes(1);
    expect(next.decks[0]).toBe(kept.decks[0]);
    expect(next.decks[1]).toEqual(moved.decks[1]);
    expect(next.decks[1]).not.toBe(moved.decks[1]);
    unsubscribe();
  });

  it("leaves sandbox and recording to the page in the preview", () => {
    const { store } = previewStore();
    const snapshot = defaultTelemetrySnapshot();
    snapshot.globalFlags = GlobalFlags.SANDBOX_ACTIVE;
    store.getState().updateUiTelemetry(snapshot);
    expect(store.getState().sandboxMode).toBe(false);
  });
});

describe("booth lock and recording", () => {
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));

  it("arms booth lock, refreshes gig health and clears its toast after 3.5 s", async () => {
    vi.useFakeTimers();
    const program = fakeProgram({
      set_booth_lock: ({ enabled }) => enabled,
      get_gig_health_status: () => ({ booth_lock_active: true, warnings: [] }),
    });
    const { store } = nativeStore(program);
    await store.getState().toggleBoothLock();
    expect(store.getState()).toMatchObject({ boothLock: true, boothToast: BOOTH_LOCK_ARMED, gigHealth: { booth_lock_active: true } });
    vi.advanceTimersByTime(3500);
    expect(store.getState().boothToast).toBe("");
  });

  it("reverts booth lock when the program refuses the change", async () => {
    const program = fakeProgram({
      set_booth_lock: () => {
        throw "Audio engine is still initializing";
      },
    });
    const { store } = nativeStore(program);
    await store.getState().toggleBoothLock();
    expect(store.getState()).toMatchObject({ boothLock: false, boothToast: "" });
  });

  it("shows the program's recording status, and simulates recording in the preview", async () => {
    const program = fakeProgram({ toggle_recording: () => "Recording started: /data/recordings/mix.wav" });
    const { store } = nativeStore(program);
    await store.getState().toggleRecording();
    expect(store.getState()).toMatchObject({ recordingActive: true, recordingToast: "Recording started: /data/recordings/mix.wav" });
    const preview = previewStore().store;
    await preview.getState().toggleRecording();
    expect(preview.getState()).toMatchObject({ recordingActive: true, recordingToast: "Preview recording simulated" });
    await preview.getState().toggleRecording();
    expect(preview.getState()).toMatchObject({ recordingActive: false, recordingToast: "" });
  });

  it("shows a refused start and a recording that stopped by itself in words, as problems", async () => {
    const program = fakeProgram({
      toggle_recording: () => {
        throw "The disk is full (No space left on device)";
      },
    });
    const { store } = nativeStore(program);
    await store.getState().toggleRecording();
    expect(store.getState()).toMatchObject({
      recordingActive: false,
      recordingToast: "Recording could not start: The disk is full (No space left on device)",
      recordingProblem: true,
    });
    store.setState({ recordingActive: true });
    store.getState().showProgramNotice({ kind: "recording-stopped", path: "/r/mix.wav", reason: "the disk stayed full for 30 s", keptSeconds: 75 });
    expect(store.getState()).toMatchObject({
      recordingActive: false,
      recordingToast: "Recording stopped: the disk stayed full for 30 s. Kept 1:15 in mix.wav.",
      recordingProblem: true,
    });
    store.getState().clearRecordingToast();
    expect(store.getState()).toMatchObject({ recordingToast: "", recordingProblem: false });
  });
});

describe("the library list", () => {
  it("searches with the store's filters and deck 0's key, and lists crates", async () => {
    const program = fakeProgram({ search_tracks: () => [testTrack({ id: 5 })], list_crates: () => [{ id: 1, name: "C" }] });
    const { store } = nativeStore(program);
    store.setState({ loadedTracks: [testTrack({ camelot_key: "9A" }), null, null, null], selectedCrateId: 1, stemsOnlyFilter: true });
    store.getState().setSearchQuery("bass");
    await flush();
    await flush();
    expect(program.sentOf("search_tracks")).toEqual([
      {
        filter: {
          query: "bass", crate_id: 1, stems_only: true, bpm_min: null, bpm_max: null, camelot_key: null,
          master_camelot: "9A", harmonic_only: false, limit: 2000,
        },
      },
    ]);
    expect(store.getState().tracks.map((t) => t.id)).toEqual([5]);
    expect(store.getState().crates).toEqual([{ id: 1, name: "C" }]);
  });

  it("drops the answer of a refresh that a newer one overtook", async () => {
    const searches: ((tracks: unknown) => void)[] = [];
    const program = fakeProgram({ search_tracks: () => new Promise((resolve) => searches.push(resolve)), list_crates: () => [] });
    const { store } = nativeStore(program);
    const older = store.getState().refreshLibrary();
    const newer = store.getState().refreshLibrary();
    await flush();
    searches[1]!([testTrack({ id: 2 })]);
    await newer;
    searches[0]!([testTrack({ id: 1 })]);
    await older;
    expect(store.getState().tracks.map((t) => t.id)).toEqual([2]);
  });

  it("keeps crate counts locally in the preview and passes command errors on natively", async () => {
    const { store } = previewStore();
    const crate = await store.getState().createCrate("Warm-up", "#00E5FF", false, "{}");
    expect(store.getState()).toMatchObject({ selectedCrateId: crate.id, tracks: [] });
    await store.getState().addTracksToCrate(crate.id, [1, 2]);
    await store.getState().removeTrackFromCrate(crate.id, 1);
    await store.getState().removeTrackFromCrate(crate.id, 2);
    await store.getState().removeTrackFromCrate(crate.id, 3);
    expect(store.getState().crates[0]!.track_count).toBe(0);
    await store.getState().deleteCrate(crate.id);
    expect(store.getState()).toMatchObject({ crates: [], selectedCrateId: null });

    const program = fakeProgram({
      delete_user_crate: () => {
        throw "Query returned no rows";
      },
    });
    const native = nativeStore(program).store;
    native.setState({ crates: [{ id: 4, name: "K", color_hex: "#fff", is_smart_crate: false, smart_rules_json: "{}", track_count: 1 }] });
    await expect(native.getState().deleteCrate(4)).rejects.toBe("Query returned no rows");
    expect(native.getState().crates).toHaveLength(1);
  });
});

describe("start-up", () => {
  it("fills the preview with the demo crates and tracks and reports ready", async () => {
    const { store } = previewStore();
    await store.getState().bootstrapApp();
    const s = store.getState();
    expect(s.crates.map((c) => c.name)).toEqual(["Quorvane Demo Set", "Peak Hour 126-130 BPM", "Harmonic 8A (A Minor)"]);
    expect(s.tracks.map((t) => t.title)).toEqual([
      "Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline", "Concrete Turntable Flip",
    ]);
    expect(s.startupProgress).toEqual({ percent: 100, stage: "Ready", detail: "Quorvane Pro x64 Ready", ready: true, error: null });
  });

  it("follows the program's progress below 92 %, loads the library and offers a saved set", async () => {
    let polls = 0;
    const program = fakeProgram({
      get_init_progress: () => (++polls < 2 ? { percent: 60, stage: "Loading", detail: "", ready: false, error: null } : { percent: 100, stage: "Online", detail: "", ready: true, error: null }),
      list_crates: () => [],
      search_tracks: () => [testTrack()],
      get_stem_capabilities: () => ({ ai_model_installed: false }),
      list_stem_model_catalog: () => [],
      get_stem_model_manifest: () => ({ active_model_id: null, installed: {} }),
      get_stem_download_status: () => ({ state: "Idle" }),
      get_session_checkpoint: () => ({ updated_at_unix: 5, was_clean_exit: false, payload_json: savedSet({ decks: [null, { trackId: 3, playheadFrame: 10 }, null, null] }) }),
    });
    const { store } = nativeStore(program);
    const seen: number[] = [];
    store.subscribe((s) => seen.push(s.startupProgress.percent));
    const booting = store.getState().bootstrapApp();
    await flush();
    program.socket.receiveJson({ event: "quorvane://init-progress", payload: { percent: 97, stage: "x", detail: "", ready: false, error: null } });
    await booting;
    expect(Math.max(...seen.slice(0, seen.indexOf(94)))).toBe(92);
    expect(store.getState().startupProgress.ready).toBe(true);
    expect(store.getState().tracks).toHaveLength(1);
    expect(store.getState().recoverableSession).toMatchObject({ savedAtUnix: 5, wasCleanExit: false, decks: [null, { trackId: 3 }, null, null] });
  });

  it("stops on a failing step with the startup warning", async () => {
    const program = fakeProgram({
      get_init_progress: () => ({ percent: 100, stage: "Online", detail: "", ready: true, error: null }),
      list_crates: () => {
        throw "Track library is still initializing";
      },
    });
    const { store } = nativeStore(program);
    await store.getState().bootstrapApp();
    expect(store.getState().startupProgress).toEqual({
      percent: 100,
      stage: "Startup Warning",
      detail: "Encountered an issue during startup",
      ready: false,
      error: "Track library is still initializing",
    });
  });

  it("restores a saved set: layout, crossfader, queue with a clamped cursor and its played marks, and paused decks at their playheads", async () => {
    const program = fakeProgram({
      get_tracks_by_ids: ({ trackIds }) => (trackIds as number[]).filter((id) => id !== 99).map((id) => testTrack({ id })),
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number }),
    });
    const { store, live } = nativeStore(program);
    store.setState({
      recoverableSession: {
        layout: "4-deck", crossfaderPos: 0.5, autoplayCursor: 7, activePlaylistName: "Friday",
        automixQueueTrackIds: [1, 99, 2, 1], decks: [{ trackId: 2, playheadFrame: 4410.7 }, null, null, null],
        playedTrackIds: [1], savedAtUnix: 1, wasCleanExit: true,
      },
    });
    await store.getState().restoreSessionCheckpoint();
    const s = store.getState();
    expect(s).toMatchObject({ recoverableSession: null, layout: "4-deck", crossfaderPos: 0.5, autoplayCursor: 3, activePlaylistName: "Friday" });
    expect(s.automixQueue.map((t) => t.id)).toEqual([1, 2, 1]);
    expect(s.playedTrackIds).toEqual({ 1: true });
    expect(s.loadedTracks[0]!.id).toBe(2);
    expect(program.sentOf("deck_seek")).toEqual([{ deck: 0, targetFrame: 4410 }]);
    expect(live.current.decks[0]!.playheadFrame).toBe(4410);
    expect(s.boothToast).toBe("Live Set Restored from Time Machine Checkpoint");
  });

  it("stops restoring at a deck whose track fails to load, keeping the decks before it and showing no toast", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const program = fakeProgram({
      get_tracks_by_ids: ({ trackIds }) => (trackIds as number[]).map((id) => testTrack({ id })),
      load_track_to_deck: ({ trackId }) => {
        if (trackId === 2) throw "Failed to open audio file: No such file or directory";
        return testTrack({ id: trackId as number });
      },
    });
    const { store } = nativeStore(program);
    store.setState({
      recoverableSession: {
        decks: [{ trackId: 1, playheadFrame: 0 }, { trackId: 2, playheadFrame: 0 }, { trackId: 3, playheadFrame: 0 }, null],
        savedAtUnix: 1,
        wasCleanExit: false,
      },
    });
    await store.getState().restoreSessionCheckpoint();
    expect(store.getState().loadedTracks.map((t) => t?.id ?? null)).toEqual([1, null, null, null]);
    expect(store.getState().boothToast).toBe("");
    warn.mockRestore();
  });
});
