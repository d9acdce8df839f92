// The telemetry pump gives the live holder every snapshot and the store at most one per interval,
// and the store still ends on the newest snapshot when the events stop inside an interval.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackendApi } from "../backend/backendApi";
import { defaultTelemetrySnapshot, type TelemetrySnapshot } from "../decode/telemetry";
import { createAppStore } from "../store/createAppStore";
import { createTelemetryPump, STORE_TELEMETRY_INTERVAL_MS } from "./shellRuntime";

function snapshotWithPitch(pitchRatio: number): TelemetrySnapshot {
  const snapshot = defaultTelemetrySnapshot();
  snapshot.decks[0]!.pitchRatio = pitchRatio;
  return snapshot;
}

describe("telemetry pump", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("hands the store the newest snapshot once the interval ends, even when no event follows", () => {
    const live = { current: defaultTelemetrySnapshot() };
    const store = createAppStore({ api: createBackendApi(null), live });
    let clock = 0;
    const pump = createTelemetryPump({ store, api: createBackendApi(null), live, now: () => clock });

    pump(snapshotWithPitch(1.01));
    expect(store.getState().uiTelemetry.decks[0]!.pitchRatio).toBe(1.01);

    for (const pitch of [1.02, 1.03, 1.04]) {
      clock += 8;
      pump(snapshotWithPitch(pitch));
    }
    // Inside the interval: the live holder has the newest, the store not yet.
    expect(live.current.decks[0]!.pitchRatio).toBe(1.04);
    expect(store.getState().uiTelemetry.decks[0]!.pitchRatio).toBe(1.01);

    clock += STORE_TELEMETRY_INTERVAL_MS;
    vi.advanceTimersByTime(STORE_TELEMETRY_INTERVAL_MS);
    expect(store.getState().uiTelemetry.decks[0]!.pitchRatio).toBe(1.04);
  });

  it("drops a pending hand-over when stopped", () => {
    const live = { current: defaultTelemetrySnapshot() };
    const store = createAppStore({ api: createBackendApi(null), live });
    let clock = 0;
    const pump = createTelemetryPump({ store, api: createBackendApi(null), live, now: () => clock });
    pump(snapshotWithPitch(1.01));
    clock += 8;
    pump(snapshotWithPitch(1.02));
    pump.stop();
    vi.advanceTimersByTime(STORE_TELEMETRY_INTERVAL_MS * 2);
    expect(store.getState().uiTelemetry.decks[0]!.pitchRatio).toBe(1.01);
  });
});
