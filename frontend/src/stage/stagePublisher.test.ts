import { afterEach, describe, expect, it } from "vitest";
import { BackendEvents } from "../backend/backendApi";
import { fakeProgram } from "../backend/fakeProgram";
import { testTrack } from "../backend/trackFixture";
import { DeckFlags, defaultTelemetrySnapshot, type TelemetrySnapshot } from "../decode/telemetry";
import { createAppStore } from "../store/createAppStore";
import { startStagePublisher } from "./stagePublisher";

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function setUp() {
  const program = fakeProgram();
  const store = createAppStore({ api: program.api, live: { current: defaultTelemetrySnapshot() } });
  const emitted = () =>
    program.socket
      .sentMessages()
      .filter((m) => m.event === BackendEvents.STAGE_STATE)
      .map((m) => m.payload as Record<string, unknown>);
  const stop = startStagePublisher(store, program.api);
  return { program, store, emitted, stop };
}

function playing(playhead: number, effectiveBpm: number): TelemetrySnapshot {
  const snapshot = defaultTelemetrySnapshot();
  snapshot.decks[0] = { ...snapshot.decks[0]!, flags: DeckFlags.PLAYING, playheadFrame: playhead, effectiveBpm, beatPhase: (playhead % 100) / 100 };
  return snapshot;
}

afterEach(() => localStorage.clear());

describe("the stage publisher", () => {
  it("sends a record at start and then only when what the stage shows changes", async () => {
    const { store, emitted, stop } = setUp();
    expect(emitted()).toHaveLength(1);
    store.setState({ loadedTracks: [testTrack({ id: 4, title: "Night Drive", bpm: 124 }), null, null, null] });
    expect(emitted()).toHaveLength(2);
    expect(emitted()[1]).toMatchObject({ trackTitle: "Night Drive", bpm: 124, sourceDeck: 0 });

    // Playback: position, beat and tempo move, the record does not.
    for (let i = 1; i <= 20; i++) store.getState().updateUiTelemetry(playing(i * 4410, 124 + i / 10));
    store.getState().setCrossfader(-0.3);
    expect(emitted()).toHaveLength(2);

    store.getState().setStagePreset(1);
    store.getState().setStagePreset(1);
    store.getState().setStageShowLyrics(false);
    expect(emitted().map((r) => [r.preset, r.showLyrics])).toEqual([
      [0, true],
      [0, true],
      [1, true],
      [1, false],
    ]);
    // Another track on the followed deck.
    store.setState({ loadedTracks: [testTrack({ id: 5, title: "Dawn", bpm: 124 }), null, null, null] });
    expect(emitted().at(-1)).toMatchObject({ trackTitle: "Dawn" });
    expect(emitted()).toHaveLength(5);
    stop();
  });

  it("answers a sync request with its latest record, and stops answering once stopped", async () => {
    const { program, store, emitted, stop } = setUp();
    store.getState().setStagePreset(2);
    await flush();
    program.socket.receiveJson({ event: BackendEvents.STAGE_REQUEST_SYNC, payload: {} });
    expect(emitted()).toHaveLength(3);
    expect(emitted()[2]).toEqual(emitted()[1]);
    stop();
    program.socket.receiveJson({ event: BackendEvents.STAGE_REQUEST_SYNC, payload: {} });
    store.getState().setStagePreset(0);
    expect(emitted()).toHaveLength(3);
  });
});
