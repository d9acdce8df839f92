import { describe, expect, it } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot } from "../decode/telemetry";
import type { RecoverableSession } from "./appStoreTypes";
import { createAppStore } from "./createAppStore";
import { setLivePlaying, type LiveTelemetry } from "./liveTelemetry";
import { restoreOfferDetail, type PageNow } from "./sessionRestore";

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
      get_session_checkpoint: () => ({ updated_at_unix: 5, was_clean_exit: true, payload_json: '{"decks":[{"trackId":1,"playheadFrame":10},null,null,null]}' }),
    });
    await store.getState().bootstrapApp();
    expect(store.getState().startupProgress.ready).toBe(true);
    expect(store.getState().recoverableSession).toBeNull();
  });
});
