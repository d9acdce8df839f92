import { describe, expect, it } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot, type DeckSnapshot } from "../decode/telemetry";
import { createAppStore } from "../store/createAppStore";
import { defaultDeckControls } from "../store/mixerState";
import {
  deckCardState,
  dropFiles,
  durationText,
  insertIndexFromMidpoints,
  loopHoldingAutoplay,
  matchesFilter,
  onAirStatusText,
  secondLine,
  songOnAir,
  stagingStatus,
  type DeckCardInput,
} from "./autoplayScreenLogic";

const snapshot = (patch: Partial<DeckSnapshot> = {}): DeckSnapshot => ({ ...defaultTelemetrySnapshot().decks[0]!, ...patch });

function card(patch: Partial<DeckCardInput>): ReturnType<typeof deckCardState> {
  return deckCardState({
    deck: 0,
    crossfaderPos: 0,
    track: testTrack(),
    snapshot: snapshot(),
    fadeTo: null,
    fadeBeforeEndSec: 10,
    dragTarget: false,
    ...patch,
  });
}

describe("deck cards", () => {
  it("at crossfader 0 deck A is live at 50 % and deck B stands by", () => {
    expect(card({ deck: 0, crossfaderPos: 0 })).toMatchObject({ share: 50, standby: false, badge: { label: "CUED (PAUSED)" } });
    expect(card({ deck: 1, crossfaderPos: 0 })).toMatchObject({ share: 50, standby: true, badge: { label: "UP NEXT (READY)" } });
  });

  // From the fade's first moment to its last, whichever side of the middle the crossfader is on.
  it.each([
    { to: 1 as const, positions: [-1, -0.2, 0, 0.2, 0.99], labels: ["FADING OUT", "FADING IN"] },
    { to: 0 as const, positions: [1, 0.2, 0, -0.2, -0.99], labels: ["FADING IN", "FADING OUT"] },
  ])("during a fade to deck $to the decks read $labels", ({ to, positions, labels }) => {
    const playing = snapshot({ flags: DeckFlags.PLAYING });
    for (const crossfaderPos of positions) {
      const read = ([0, 1] as const).map((deck) => card({ deck, crossfaderPos, snapshot: playing, fadeTo: to }).badge.label);
      expect(read, `crossfader ${crossfaderPos}`).toEqual(labels);
    }
  });

  it.each([
    { patch: { dragTarget: true }, label: "DROP SONG TO LOAD HERE" },
    { patch: { track: null, deck: 1 as const }, label: "NEXT DECK (DROP HERE)" },
    { patch: { track: null }, label: "EMPTY" },
    { patch: { snapshot: snapshot({ flags: DeckFlags.PLAYING }) }, label: "ON AIR" },
  ])("shows $label", ({ patch, label }) => {
    expect(card(patch).badge.label).toBe(label);
  });

  it("times the track from the playhead, and turns the time amber inside the fade window", () => {
    const track = testTrack({ duration_sec: 100, sample_rate: 48000 });
    const state = card({ track, snapshot: snapshot({ flags: DeckFlags.PLAYING, playheadFrame: 48000 * 92 }) });
    expect(state).toMatchObject({ positionSec: 92, remainingSec: 8, progressPct: 92, endingSoon: true });
    expect(card({ track, snapshot: snapshot({ playheadFrame: 48000 * 92 }) }).endingSoon).toBe(false);
  });
});

describe("the song on air", () => {
  const one = testTrack({ id: 1, title: "One" });
  const two = testTrack({ id: 2, title: "Two" });
  const state = (playing: number[], crossfaderPos: number, faders = [1, 1], tracks = [one, two]) => {
    const uiTelemetry = defaultTelemetrySnapshot();
    for (const deck of playing) uiTelemetry.decks[deck]!.flags = DeckFlags.PLAYING;
    const deckControls = [0, 1, 2, 3].map((deck) => ({ ...defaultDeckControls(deck), fader: faders[deck] ?? 1 }));
    return { loadedTracks: [...tracks, null, null], uiTelemetry, crossfaderPos, deckControls };
  };
  it.each([
    { case: "deck A alone, crossfader on its side", state: state([0], -1), onAir: { deck: 0, title: "One" } },
    { case: "mid-fade, B louder", state: state([0, 1], 0.4), onAir: { deck: 1, title: "Two" } },
    { case: "a fade's middle: the crossfader's side", state: state([0, 1], 0), onAir: { deck: 0, title: "One" } },
    { case: "B playing but cut by the crossfader", state: state([1], -1), onAir: null },
    { case: "A's channel fader down, B heard", state: state([0, 1], -0.5, [0, 1]), onAir: { deck: 1, title: "Two" } },
    { case: "nothing playing", state: state([], -1), onAir: null },
    { case: "playing an empty deck", state: state([0], -1, [1, 1], [null, two] as never), onAir: null },
  ])("$case", ({ state, onAir }) => {
    const song = songOnAir(state);
    expect(song === null ? null : { deck: song.deck, title: song.title }).toEqual(onAir);
  });
});

describe("the status line in a gap", () => {
  const one = testTrack({ id: 1, title: "One" });
  const two = testTrack({ id: 2, title: "Two" });
  const three = testTrack({ id: 3, title: "Three" });
  const state = (patch: { playing?: boolean; automixActive?: boolean; pendingLoad?: { deck: 0 | 1; trackId: number } | null; tracks?: (typeof one | null)[] }) => {
    const uiTelemetry = defaultTelemetrySnapshot();
    if (patch.playing === true) uiTelemetry.decks[0]!.flags = DeckFlags.PLAYING;
    return {
      loadedTracks: patch.tracks ?? [one, two],
      uiTelemetry,
      crossfaderPos: -1,
      deckControls: [0, 1, 2, 3].map((deck) => defaultDeckControls(deck)),
      automixActive: patch.automixActive ?? true,
      autoplayPendingLoad: patch.pendingLoad ?? null,
      automixQueue: [one, two, three],
    };
  };
  it.each([
    { case: "the song is heard", state: state({ playing: true }), text: 'Now playing "One" on Deck 1.' },
    { case: "dead air, the next song waits", state: state({}), text: 'Nothing on air: autoplay waits to start "Two".' },
    { case: "dead air, a load runs", state: state({ pendingLoad: { deck: 1, trackId: 3 } }), text: 'Nothing on air: autoplay is loading "Three" onto Deck 2.' },
    { case: "dead air, nothing waits", state: state({ tracks: [one, null] }), text: "Nothing on air: autoplay waits for a song to play." },
    { case: "autoplay off, nothing heard", state: state({ automixActive: false }), text: "" },
  ])("$case", ({ state, text }) => {
    expect(onAirStatusText(state)).toBe(text);
  });
});

describe("a loop holding autoplay", () => {
  const looping = (deck: number) => {
    const telemetry = defaultTelemetrySnapshot();
    telemetry.decks[deck]!.flags = DeckFlags.PLAYING | DeckFlags.LOOP_ACTIVE;
    return telemetry;
  };
  const fade = { from: 0 as const, to: 1 as const, startPos: -1, startedAtMs: 0, durationMs: 10_000 };
  it.each([
    { case: "the deck on air loops", state: { automixActive: true, autoplayFade: null, crossfaderPos: -1, uiTelemetry: looping(0) }, holds: 0 },
    { case: "deck B on air loops", state: { automixActive: true, autoplayFade: null, crossfaderPos: 1, uiTelemetry: looping(1) }, holds: 1 },
    { case: "only the waiting deck loops", state: { automixActive: true, autoplayFade: null, crossfaderPos: -1, uiTelemetry: looping(1) }, holds: null },
    { case: "a fade runs", state: { automixActive: true, autoplayFade: fade, crossfaderPos: -1, uiTelemetry: looping(0) }, holds: null },
    { case: "autoplay is off", state: { automixActive: false, autoplayFade: null, crossfaderPos: -1, uiTelemetry: looping(0) }, holds: null },
  ])("$case: $holds", ({ state, holds }) => {
    expect(loopHoldingAutoplay(state)).toBe(holds);
  });
});

describe("queue rows", () => {
  const track = testTrack({ title: "Night Drive", artist: "", genre: "", album: "Roads", camelot_key: "5A", bpm: 122, file_path: "/m/nd.flac" });
  it("filters on the joined fields, BPM only for the queue", () => {
    expect([matchesFilter(track, " ND.FLAC ", true), matchesFilter(track, "122", true), matchesFilter(track, "122", false)]).toEqual([true, true, false]);
  });

  it.each([
    { columns: ["title"], line: "Audio Track • 5A" },
    { columns: ["title", "genre", "key"], line: "Roads" },
    { columns: ["title", "artist", "genre", "key"], line: "Roads" },
  ] as const)("second line with $columns is $line", ({ columns, line }) => {
    expect(secondLine(track, columns)).toBe(line);
  });

  it("inserts a drop before the first row whose middle lies below the pointer", () => {
    const middles = [10, 30, 50, 70];
    expect([insertIndexFromMidpoints(middles, 45), insertIndexFromMidpoints(middles, 0), insertIndexFromMidpoints(middles, 500)]).toEqual([2, 0, 4]);
  });

  it("names the song staged on deck 2 only when it exists and is not missing", () => {
    const rows = [testTrack({ id: 1, title: "One" }), testTrack({ id: 2, title: "Two", missing_on_disk: true })];
    expect(stagingStatus(rows, 1, true)).toBe('Staged "Two" on Deck 1 & "One" on Deck 2. Click START AUTOPLAY when ready.');
    expect(stagingStatus(rows, 1, false)).toBe('Staged "Two" on Deck 1. Click START AUTOPLAY when ready.');
    expect(stagingStatus(rows, 0, true)).toBe('Staged "One" on Deck 1. Click START AUTOPLAY when ready.');
  });
});

describe("dropping files", () => {
  const queue = Array.from({ length: 6 }, (_, i) => testTrack({ id: i + 1, title: `Row ${i + 1}` }));
  const imported = [testTrack({ id: 11, title: "Dropped A" }), testTrack({ id: 12, title: "Dropped B" }), testTrack({ id: 13, title: "Dropped C" })];

  function setUp() {
    const program = fakeProgram({ import_audio_files: () => imported, load_track_to_deck: (args) => imported.find((t) => t.id === args.trackId) });
    const live = { current: defaultTelemetrySnapshot() };
    const store = createAppStore({ api: program.api, live });
    store.getState().replaceAutomixQueue(queue, "Set");
    store.getState().setAutoplayCursor(4);
    return { program, store, deps: { api: program.api, getState: store.getState, live } };
  }

  it("on Deck 2 loads the first, parks it at 0 and queues the rest just before NEXT", async () => {
    const { program, store, deps } = setUp();
    const status = await dropFiles(deps, ["/a.flac", "/b.flac", "/c.flac"], { kind: "deck", deck: 1 });
    expect(status).toBe('Loaded "Dropped A" onto Deck 2 and queued 2 more.');
    expect(program.sentOf("load_track_to_deck")).toEqual([{ deck: 1, trackId: 11 }]);
    expect(program.sentOf("deck_seek")).toEqual([{ deck: 1, targetFrame: 0 }]);
    const state = store.getState();
    expect(state.automixQueue.map((t) => t.id)).toEqual([1, 2, 3, 4, 12, 13, 5, 6]);
    expect(state.autoplayCursor).toBe(6);
    expect(state.automixQueue[state.autoplayCursor]!.title).toBe("Row 5");
  });

  it("on the table inserts at the row, kept inside the queue", async () => {
    const { store, deps } = setUp();
    expect(await dropFiles(deps, ["/x"], { kind: "row", index: 99 })).toBe("Inserted 3 song(s) at position #7.");
    expect(store.getState().automixQueue.slice(6).map((t) => t.id)).toEqual([11, 12, 13]);
  });

  it("reports a drop with nothing playable and an import failure", async () => {
    const { program, deps } = setUp();
    program.answer({ import_audio_files: () => [] });
    expect(await dropFiles(deps, ["/x.txt"], { kind: "row", index: 0 })).toBe("No supported audio files found in dropped selection.");
    // A file whose audio does not decode is named, whether or not others came in with it.
    const refused = "/x.mp3: No audio could be decoded";
    program.answer({ import_audio_files: () => ({ tracks: [], unreadable: [refused], missing: [] }) });
    expect(await dropFiles(deps, ["/x.mp3"], { kind: "row", index: 0 })).toBe(`1 file could not be read: ${refused}.`);
    program.answer({ import_audio_files: () => ({ tracks: imported.slice(0, 1), unreadable: [refused], missing: [] }) });
    expect(await dropFiles(deps, ["/a.flac", "/x.mp3"], { kind: "row", index: 0 })).toBe(`Inserted 1 song(s) at position #1. 1 file could not be read: ${refused}.`);
    program.answer({
      import_audio_files: () => {
        throw "Permission denied";
      },
    });
    expect(await dropFiles(deps, ["/x"], { kind: "row", index: 0 })).toBe("Drop import error: Permission denied");
  });
});

describe("durations in the queue and the drawer", () => {
  it.each([
    [36, "00:36"],
    [35.6, "00:36"],
    [754.4, "12:34"],
    [0, "00:00"],
    [-3, "00:00"],
    [Number.NaN, "00:00"],
  ])("%f s reads %s", (seconds, text) => {
    expect(durationText(testTrack({ duration_sec: seconds }))).toBe(text);
  });
});
