// Benchmarks of the track lists per telemetry refresh (about 15 a second): the library browser's
// own filter over a 2000-track result, and the store update of a telemetry snapshot with the
// autoplay screen mounted on a 2000-row queue (its rows are memoised and must not render again).
// Run by `make bench` (vitest bench); figures are reported, never asserted.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { testTrack } from "../backend/trackFixture";
import { AutoplayScreen } from "../autoplay/AutoplayScreen";
import { DeckFlags, defaultTelemetrySnapshot, type TelemetrySnapshot } from "../decode/telemetry";
import { appStore } from "../store/appStore";
import { shownTracks, type LibraryView } from "./libraryFilter";

const KEYS = Array.from({ length: 24 }, (_, i) => `${(i % 12) + 1}${i < 12 ? "A" : "B"}`);
const tracks = Array.from({ length: 2000 }, (_, i) =>
  testTrack({ id: i + 1, title: `Song ${i}`, artist: `Artist ${i % 97}`, bpm: 90 + (i % 80), camelot_key: KEYS[i % 24]!, stem_cache_path: i % 3 ? "x.qvstem" : "" }),
);

function snapshotWithPlayhead(frame: number): TelemetrySnapshot {
  const snapshot = defaultTelemetrySnapshot();
  snapshot.decks[0]!.flags = DeckFlags.PLAYING | DeckFlags.MASTER;
  snapshot.decks[0]!.effectiveBpm = 126;
  snapshot.decks[0]!.playheadFrame = frame;
  return snapshot;
}

describe("library filter, 2000 tracks", () => {
  const base: LibraryView = {
    tracks,
    searchQuery: "",
    stemsOnly: false,
    harmonicOnly: false,
    matchActiveDeck: false,
    loadedTracks: [tracks[5]!, null, null, null],
    telemetry: snapshotWithPlayhead(0),
    playedTrackIds: {},
  };
  bench("text search", () => {
    shownTracks({ ...base, searchQuery: "artist 4" });
  });
  bench("Match Active Deck with Stems Ready (filter and sort)", () => {
    shownTracks({ ...base, matchActiveDeck: true, stemsOnly: true });
  });
});

describe("store update with a 2000-row autoplay queue on screen", () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => {
    appStore.setState({ layout: "autoplay", automixQueue: tracks, loadedTracks: [tracks[0]!, tracks[1]!, null, null] });
    root.render(<AutoplayScreen />);
  });
  let frame = 0;
  bench("updateUiTelemetry + render", () => {
    frame += 735;
    act(() => appStore.getState().updateUiTelemetry(snapshotWithPlayhead(frame)));
  });
});
