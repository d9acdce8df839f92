import { describe, expect, it } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import { savedSet, testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot } from "../decode/telemetry";
import type { RecoverableSession } from "./appStoreTypes";
import { createAppStore } from "./createAppStore";
import { setLivePlaying, type LiveTelemetry } from "./liveTelemetry";
import { recoverableFromCheckpoint, restoreOfferDetail, type PageNow } from "./sessionRestore";
import { followHarmonicReference, keepRestoreOfferTrue } from "../shell/shellRuntime";

function nativeStore(handlers: Parameters<typeof fakeProgram>[0]) {
  const program = fakeProgram(handlers);
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  return { store: createAppStore({ api: program.api, live }), live, program };
}

const deckState = (track: ReturnType<typeof testTrack> | null, playhead_frame = 0, playing = false) => ({ track, playhead_frame, playing });

describe("the decks' truth comes from the program", () => {
  it("a page that connects late takes each deck's track, position and play state", async () => {
    const playing = testTrack({ id: 5, title: "On Air", waveform_cache_path: "" });
    const { store, live } = nativeStore({ get_deck_states: () => [null, deckState(playing, 882000, true), null, null].map((d) => d ?? deckState(null)) });
    await store.getState().syncDecksFromProgram();
    const s = store.getState();
    expect(s.loadedTracks.map((t) => t?.title ?? null)).toEqual([null, "On Air", null, null]);
    expect(s.waveforms[1]).not.toBeNull();
    expect(live.current.decks[1]!.playheadFrame).toBe(882000);
    expect(live.current.decks[1]!.flags & DeckFlags.PLAYING).toBe(DeckFlags.PLAYING);
  });

  it("a load started while the answer was on its way wins over it", async () => {
    let answer: (value: unknown) => void = () => {};
    const { store } = nativeStore({
      get_deck_states: () => new Promise((resolve) => (answer = resolve)),
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number, title: "Mine" }),
    });
    const syncing = store.getState().syncDecksFromProgram();
    await store.getState().loadTrackToDeck(0, testTrack({ id: 9 }));
    answer([deckState(testTrack({ id: 2, title: "Older" })), deckState(null), deckState(null), deckState(null)]);
    await syncing;
    expect(store.getState().loadedTracks[0]?.title).toBe("Mine");
  });

  it("a deck whose track another page loaded, or whose cues changed, shows what the program holds", async () => {
    const cue = { id: 3, track_id: 5, slot_index: 5, cue_type: "hotcue" as const, start_frame: 44100, end_frame: 44100, label: "Cue 6", color_hex: "#FF2A85" };
    let decks = [deckState(testTrack({ id: 5, title: "Held", cues: [] })), deckState(null), deckState(null), deckState(null)];
    const { store, program } = nativeStore({ get_deck_states: () => decks });
    await store.getState().syncDecksFromProgram();
    const waveform = store.getState().waveforms[0];
    expect(program.sentOf("get_waveform_qvwf")).toHaveLength(0);

    // Same track, a cue stamped elsewhere: the pads take it, the waveform is not read again.
    decks = [deckState(testTrack({ id: 5, title: "Held", cues: [cue] })), deckState(null), deckState(null), deckState(null)];
    program.socket.receiveJson({ event: "quorvane://deck-track-changed", payload: { deck: 0 } });
    await store.getState().syncDecksFromProgram();
    expect(store.getState().loadedTracks[0]?.cues).toEqual([cue]);
    expect(store.getState().waveforms[0]).toBe(waveform);

    // Another track on deck B from another page.
    decks = [decks[0]!, deckState(testTrack({ id: 6, title: "From the other tab" })), deckState(null), deckState(null)];
    await store.getState().syncDecksFromProgram();
    expect(store.getState().loadedTracks.map((t) => t?.title ?? null)).toEqual(["Held", "From the other tab", null, null]);
  });
});

describe("harmonic advice follows the master deck", () => {
  const flagged = (flags: number[]) => {
    const snapshot = defaultTelemetrySnapshot();
    flags.forEach((f, deck) => (snapshot.decks[deck]!.flags = f));
    return snapshot;
  };

  it("refreshes the library, graded against the master's key as it sounds, at each load, master change and key shift", async () => {
    const { store, program } = nativeStore({ search_tracks: () => [], list_crates: () => [], count_library_tracks: () => 0 });
    const stop = followHarmonicReference(store);
    const masters = () => program.sentOf("search_tracks").map((a) => (a.filter as { master_camelot: string | null }).master_camelot);
    store.setState({ loadedTracks: [testTrack({ id: 1, camelot_key: "8A" }), null, null, null] });
    store.setState({ loadedTracks: [testTrack({ id: 1, camelot_key: "8A" }), testTrack({ id: 2, camelot_key: "7B" }), null, null] });
    store.setState({ uiTelemetry: flagged([0, DeckFlags.PLAYING]) });
    store.setState({ uiTelemetry: flagged([DeckFlags.PLAYING, DeckFlags.PLAYING | DeckFlags.MASTER]) });
    store.getState().setDeckControl(1, "keyShift", 2);
    store.setState({ uiTelemetry: flagged([DeckFlags.PLAYING | DeckFlags.MASTER, DeckFlags.PLAYING]) });
    await Promise.resolve();
    stop();
    // 8A on A alone; B playing (7B) takes over; B master changes nothing; B shifted +2 (9B); A master.
    expect(masters()).toEqual(["8A", "7B", "9B", "8A"]);
  });
});

describe("the restore offer stays true", () => {
  const offered: RecoverableSession = { decks: [{ trackId: 1, playheadFrame: 0 }, null, null, null], savedAtUnix: 1, wasCleanExit: false };

  it("is never the running program's own set", () => {
    const row = { updated_at_unix: 5, was_clean_exit: false, payload_json: savedSet({ decks: [{ trackId: 1, playheadFrame: 0 }, null, null, null] }) };
    expect(recoverableFromCheckpoint(row)).not.toBeNull();
    expect(recoverableFromCheckpoint({ ...row, saved_this_run: true })).toBeNull();
  });

  it.each([
    { what: "its played marks", played: [4, 9], want: [4, 9] },
    { what: "no played marks (an older page's)", played: undefined, want: [] },
    { what: "marks that are not ids, as none", played: ["4"], want: [] },
  ])("offers a queue with $what", ({ played, want }) => {
    const payload = savedSet({ automixQueueTrackIds: [4, 9], playedTrackIds: played });
    expect(recoverableFromCheckpoint({ updated_at_unix: 5, was_clean_exit: false, payload_json: payload })?.playedTrackIds).toEqual(want);
  });

  // Kept by the program for the page, or in a preview's local storage: read whole or not at all.
  it.each([
    { what: "a payload that is not JSON", payload: "{decks" },
    { what: "three decks", payload: savedSet({ decks: [{ trackId: 1, playheadFrame: 0 }, null, null] }) },
    { what: "a deck's position as text", payload: savedSet({ decks: [{ trackId: 1, playheadFrame: "0" }, null, null, null] }) },
    { what: "queue ids of text", payload: savedSet({ automixQueueTrackIds: ["1"] }) },
    { what: "no crossfader", payload: JSON.stringify({ ...JSON.parse(savedSet({})), crossfaderPos: undefined }) },
  ])("offers nothing for a checkpoint with $what", ({ payload }) => {
    expect(recoverableFromCheckpoint({ updated_at_unix: 5, was_clean_exit: false, payload_json: payload })).toBeNull();
  });

  it("goes once the DJ loads its tracks, and in every page once one page chose", async () => {
    const { store, program } = nativeStore({});
    const stop = keepRestoreOfferTrue(store);
    store.setState({ recoverableSession: offered });
    store.setState({ loadedTracks: [null, testTrack({ id: 1 }), null, null] });
    expect(store.getState().recoverableSession).toEqual(offered);
    store.setState({ loadedTracks: [testTrack({ id: 1 }), null, null, null] });
    expect(store.getState().recoverableSession).toBeNull();
    stop();

    const unsubscribe = await program.api.subscribeSessionOfferClosed(() => store.setState({ recoverableSession: null }));
    store.setState({ recoverableSession: offered });
    program.socket.receiveJson({ event: "quorvane://session-offer-closed", payload: null });
    expect(store.getState().recoverableSession).toBeNull();
    unsubscribe();
  });
});

describe("restoring a saved set", () => {
  const session: RecoverableSession = {
    crossfaderPos: 1,
    automixQueueTrackIds: [1, 2],
    decks: [{ trackId: 1, playheadFrame: 44100 }, { trackId: 2, playheadFrame: 88200 }, null, null],
    savedAtUnix: 1,
    wasCleanExit: false,
  };

  it("never stops, moves or replaces a playing deck, and leaves the crossfader while one plays", async () => {
    const { store, live, program } = nativeStore({
      get_tracks_by_ids: ({ trackIds }) => (trackIds as number[]).map((id) => testTrack({ id })),
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number }),
    });
    store.setState({ loadedTracks: [testTrack({ id: 7, title: "Live" }), null, null, null], crossfaderPos: -1 });
    setLivePlaying(live, 0, true);
    store.setState({ recoverableSession: session });
    await store.getState().restoreSessionCheckpoint();

    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 1, trackId: 2 }]);
    expect(program.sentOf("deck_seek")).toEqual([{ deck: 1, targetFrame: 88200 }]);
    expect(program.sentOf("set_deck_param").filter((a) => a.deck === 0)).toEqual([]);
    expect(program.sentOf("set_global_param").filter((a) => a.param === "CrossfaderPos")).toEqual([]);
    expect(store.getState().loadedTracks[0]?.title).toBe("Live");
    expect(store.getState().automixQueue.map((t) => t.id)).toEqual([1, 2]);
  });

  it("keeps the program's position on a paused deck that already holds its saved track", async () => {
    const { store, program } = nativeStore({
      get_tracks_by_ids: ({ trackIds }) => (trackIds as number[]).map((id) => testTrack({ id })),
      load_track_to_deck: ({ trackId }) => testTrack({ id: trackId as number }),
    });
    store.setState({ loadedTracks: [testTrack({ id: 1 }), null, null, null], recoverableSession: session });
    await store.getState().restoreSessionCheckpoint();
    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 1, trackId: 2 }]);
    expect(program.sentOf("deck_seek").map((a) => a.deck)).toEqual([1]);
  });
});

describe("the restore offer", () => {
  const now = (decks: PageNow["decks"], queueIds: number[] = []): PageNow => ({ decks, queueIds });
  const idle = { trackId: null, playing: false };
  const session = (queue: number[]): RecoverableSession => ({
    automixQueueTrackIds: queue,
    decks: [{ trackId: 1, playheadFrame: 0 }, { trackId: 2, playheadFrame: 0 }, null, { trackId: 4, playheadFrame: 0 }],
    savedAtUnix: 1,
    wasCleanExit: true,
  });

  it.each([
    { page: now([idle, idle, idle, idle]), queue: [1, 2, 3], text: "Loads Decks A, B & D • Queue of 3 songs" },
    {
      page: now([{ trackId: 9, playing: true }, { trackId: 2, playing: false }, idle, idle]),
      queue: [],
      text: "Loads Deck D • Deck A keeps playing untouched",
    },
    {
      page: now([{ trackId: 1, playing: true }, { trackId: 2, playing: true }, idle, { trackId: 4, playing: false }], [5]),
      queue: [5],
      text: "Leaves the decks as they are • Decks A & B keep playing untouched",
    },
  ])("$text", ({ page, queue, text }) => {
    expect(restoreOfferDetail(session(queue), page)).toBe(text);
  });

  it("is not made when restoring would change nothing", async () => {
    const { store } = nativeStore({
      get_init_progress: () => ({ percent: 100, stage: "Online", detail: "", ready: true, error: null }),
      list_crates: () => [],
      search_tracks: () => [],
      count_library_tracks: () => 0,
      get_stem_download_status: () => ({ state: "Idle" }),
      get_stem_model_manifest: () => ({ active_model_id: null, installed: {} }),
      get_deck_states: () => [deckState(testTrack({ id: 1 }), 0, true), deckState(null), deckState(null), deckState(null)],
      get_session_checkpoint: () => ({ updated_at_unix: 5, was_clean_exit: true, payload_json: savedSet({ decks: [{ trackId: 1, playheadFrame: 10 }, null, null, null] }) }),
    });
    await store.getState().bootstrapApp();
    expect(store.getState().startupProgress.ready).toBe(true);
    expect(store.getState().recoverableSession).toBeNull();
  });
});
