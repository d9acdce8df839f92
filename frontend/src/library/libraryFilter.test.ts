import { describe, expect, it } from "vitest";
import { fakeProgram } from "../backend/fakeProgram";
import { testTrack } from "../backend/trackFixture";
import { createAppStore } from "../store/createAppStore";
import type { TrackRecord } from "../backend/records";
import { DeckFlags, defaultTelemetrySnapshot, type TelemetrySnapshot } from "../decode/telemetry";
import { demoTracks } from "../store/demoContent";
import { indexOfDeckTrack, nextIdleDeck, shownTracks, type LibraryView } from "./libraryFilter";
import { searchParts } from "./smartQuery";

function telemetry(decks: { flags?: number; effectiveBpm?: number }[] = []): TelemetrySnapshot {
  const snapshot = defaultTelemetrySnapshot();
  decks.forEach((deck, i) => Object.assign(snapshot.decks[i]!, { flags: 0, effectiveBpm: 0, ...deck }));
  return snapshot;
}

function view(patch: Partial<LibraryView>): LibraryView {
  return {
    tracks: demoTracks(),
    searchQuery: "",
    stemsOnly: false,
    harmonicOnly: false,
    matchActiveDeck: false,
    loadedTracks: [null, null, null, null],
    telemetry: telemetry(),
    playedTrackIds: {},
    ...patch,
  };
}

const titles = (tracks: TrackRecord[]) => tracks.map((t) => t.title);

describe("the browser's smart query on the demo set", () => {
  it.each([
    { query: "124-130", shown: ["Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline"] },
    { query: " 126 - 126 ", shown: ["Neon Midnight Groove"] },
    { query: "8a", shown: ["Cybernetic Horizon", "Neon Midnight Groove"] },
    // A word beside a key is not matched as text: the key alone decides.
    { query: "horizon 8A", shown: ["Cybernetic Horizon", "Neon Midnight Groove"] },
    { query: "machines", shown: ["Neon Midnight Groove"] },
    { query: "96", shown: ["Concrete Turntable Flip"] },
    // A tempo alone finds the tracks within half a BPM of it, whatever their text.
    { query: "128", shown: ["Cybernetic Horizon", "Subterranean Bassline"] },
    { query: " 128.0 ", shown: ["Cybernetic Horizon", "Subterranean Bassline"] },
    { query: "127.6", shown: ["Cybernetic Horizon", "Subterranean Bassline"] },
    { query: "127", shown: [] },
    { query: "130-124", shown: [] },
  ])("$query shows $shown", ({ query, shown }) => {
    expect(titles(shownTracks(view({ searchQuery: query })))).toEqual(shown);
  });
});

describe("a track nobody measured", () => {
  // A quick import waiting for its analysis: 120 BPM and 8A are placeholders, dashes on screen.
  const waiting = testTrack({ id: 50, title: "Waiting", bpm: 120, camelot_key: "8A", grid_anchors_json: "[]" });

  it.each(["8a", "120", "118-122"])("is not found by %s", (query) => {
    expect(titles(shownTracks(view({ tracks: [...demoTracks(), waiting], searchQuery: query })))).not.toContain("Waiting");
  });
});

describe("the search sent to the program", () => {
  it.each([
    { text: "124-130", parts: { query: "", bpm_min: 124, bpm_max: 130, camelot_key: null } },
    { text: "deep 8a house", parts: { query: "deep house", bpm_min: null, bpm_max: null, camelot_key: "8A" } },
    { text: "12B 120 - 126 tech", parts: { query: "tech", bpm_min: 120, bpm_max: 126, camelot_key: "12B" } },
    { text: "128", parts: { query: "", bpm_min: 127.5, bpm_max: 128.5, camelot_key: null } },
    { text: "126.0", parts: { query: "", bpm_min: 125.5, bpm_max: 126.5, camelot_key: null } },
    // A number among words stays text: it may be part of a title.
    { text: "Track 128", parts: { query: "Track 128", bpm_min: null, bpm_max: null, camelot_key: null } },
    { text: "Daft Punk", parts: { query: "Daft Punk", bpm_min: null, bpm_max: null, camelot_key: null } },
    // "8am" is a word, not a key.
    { text: "8am", parts: { query: "8am", bpm_min: null, bpm_max: null, camelot_key: null } },
  ])("$text", ({ text, parts }) => {
    expect(searchParts(text)).toEqual(parts);
  });

  it("is what the store's refresh sends", async () => {
    const program = fakeProgram({ search_tracks: () => [], list_crates: () => [] });
    const store = createAppStore({ api: program.api, live: { current: defaultTelemetrySnapshot() } });
    store.getState().setSearchQuery("house 124-130 8a");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(program.sentOf("search_tracks")[0]).toMatchObject({
      filter: { query: "house", bpm_min: 124, bpm_max: 130, camelot_key: "8A" },
    });
  });
});

describe("Match Active Deck", () => {
  const reference = testTrack({ id: 100, bpm: 128, camelot_key: "8A" });
  const candidates = [
    testTrack({ id: 1, title: "half", bpm: 64, camelot_key: "8A" }),
    testTrack({ id: 2, title: "double", bpm: 256, camelot_key: "9A" }),
    testTrack({ id: 3, title: "too fast", bpm: 136, camelot_key: "8A" }),
    testTrack({ id: 4, title: "clash", bpm: 128, camelot_key: "2B" }),
    testTrack({ id: 5, title: "relative", bpm: 127, camelot_key: "8B" }),
    testTrack({ id: 6, title: "same, nearer", bpm: 129, camelot_key: "8A" }),
    testTrack({ id: 7, title: "played", bpm: 128, camelot_key: "8A" }),
    reference,
  ];

  it("keeps compatible keys at ±6 % (half and double tempo too), unplayed, sorted by tier then tempo distance", () => {
    const shown = shownTracks(
      view({
        tracks: candidates,
        matchActiveDeck: true,
        loadedTracks: [reference, null, null, null],
        playedTrackIds: { 7: true },
      }),
    );
    expect(titles(shown)).toEqual(["same, nearer", "half", "double", "relative"]);
  });

  it("follows the master deck's key and tempo, while the harmonic toggle keeps the program's tiers", () => {
    const onB = testTrack({ id: 200, bpm: 100, camelot_key: "2B" });
    const shown = shownTracks(
      view({
        tracks: candidates,
        matchActiveDeck: true,
        loadedTracks: [reference, onB, null, null],
        telemetry: telemetry([{ flags: DeckFlags.PLAYING }, { flags: DeckFlags.MASTER, effectiveBpm: 128 }]),
      }),
    );
    expect(titles(shown)).toEqual(["clash"]);
    // Harmonic Match alone drops what the program ranked 0 (here, relative to deck A).
    const tiered = candidates.map((t) => ({ ...t, harmonic_match_tier: t.camelot_key === "8A" ? 1 : 0 }));
    expect(shownTracks(view({ tracks: tiered, harmonicOnly: true })).map((t) => t.id)).toEqual([1, 3, 6, 7, 100]);
  });

  it("matches against the key the reference deck sounds in after its key shift", () => {
    const tracks = [testTrack({ id: 1, title: "old key", bpm: 128, camelot_key: "8A" }), testTrack({ id: 2, title: "shifted key", bpm: 128, camelot_key: "10A" })];
    const at = (shift: number) => view({ tracks, matchActiveDeck: true, loadedTracks: [reference, null, null, null], keyShifts: [shift, 0, 0, 0] });
    // Unshifted, 8A matches itself and 10A is its energy jump; two semitones up the deck sounds in
    // 10A, which matches itself, and 8A (ten steps on) no longer mixes.
    expect(titles(shownTracks(at(0)))).toEqual(["old key", "shifted key"]);
    expect(titles(shownTracks(at(2)))).toEqual(["shifted key"]);
  });

  it("with Stems Ready drops tracks without a stem cache", () => {
    const tracks = [testTrack({ id: 1, stem_cache_path: "a.qvstem" }), testTrack({ id: 2, stem_cache_path: "" })];
    expect(shownTracks(view({ tracks, stemsOnly: true })).map((t) => t.id)).toEqual([1]);
  });
});

describe("deck choices", () => {
  const track = testTrack({ id: 9 });
  it.each([
    { loaded: [track, null, null, null], flags: [1], decks: 2, deck: 1 },
    { loaded: [track, track, null, null], flags: [1, 0], decks: 2, deck: 1 },
    { loaded: [track, track, null, null], flags: [1, 1], decks: 2, deck: 0 },
    { loaded: [track, track, null, null], flags: [1, 1], decks: 4, deck: 2 },
    { loaded: [track, track, track, track], flags: [1, 1, 1, 1], decks: 4, deck: 0 },
  ])("double-click with $decks decks goes to deck $deck", ({ loaded, flags, decks, deck }) => {
    expect(nextIdleDeck(decks, loaded, telemetry(flags.map((f) => ({ flags: f }))))).toBe(deck);
  });

  it("finds a deck's track by id, else by its path", () => {
    const list = [testTrack({ id: 1, file_path: "/a.wav" }), testTrack({ id: 2, file_path: "/b.wav" })];
    expect(indexOfDeckTrack(list, testTrack({ id: 2 }))).toBe(1);
    expect(indexOfDeckTrack(list, testTrack({ id: 77, file_path: "/b.wav" }))).toBe(1);
    expect(indexOfDeckTrack(list, testTrack({ id: 77, file_path: "" }))).toBe(-1);
  });
});
