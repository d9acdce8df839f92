import { describe, expect, it } from "vitest";
import { createTelemetryGate, LOAD_REFRESH_MS, telemetryFrameBytes, telemetryNews } from "./telemetryGate";

const SNAPSHOT_BYTES = 392;

function snapshot(changes: Record<number, number> = {}): number[] {
  const bytes = new Array<number>(SNAPSHOT_BYTES).fill(0);
  for (const [at, value] of Object.entries(changes)) bytes[Number(at)] = value;
  return bytes;
}

describe("what counts as news for the page", () => {
  it.each([
    ["the sequence number alone", { 0: 7, 7: 1 }, false, false],
    ["the crossfader", { 12: 1 }, false, true],
    ["the engine's load before its refresh is due", { 28: 5 }, false, false],
    ["the engine's load once its refresh is due", { 31: 5 }, true, true],
    ["a deck's playhead", { 40: 1 }, false, true],
    ["the last deck's stem mask", { 391: 1 }, false, true],
  ])("%s", (_what, changes, loadDue, news) => {
    expect(telemetryNews(snapshot(), snapshot(changes), loadDue)).toBe(news);
  });

  it("treats the first snapshot as news", () => {
    expect(telemetryNews(null, snapshot(), false)).toBe(true);
  });
});

describe("the gate", () => {
  function harness() {
    const handed: string[] = [];
    let clock = 0;
    const gate = createTelemetryGate((frame) => handed.push(frame), () => clock);
    return { handed, gate, advance: (ms: number) => (clock += ms) };
  }

  it("hands nothing more to an idle page but its load, once a second", () => {
    const { handed, gate, advance } = harness();
    for (let i = 0; i < 375; i++) {
      gate.offer(`frame ${i}`, snapshot({ 0: i, 28: i % 3 }));
      gate.handled();
      advance(8);
    }
    // The first, then one each time the load's refresh came due over these three seconds.
    expect(handed.length).toBeGreaterThanOrEqual(3);
    expect(handed.length).toBeLessThanOrEqual(1 + Math.ceil(3000 / LOAD_REFRESH_MS));
  });

  it("keeps one frame in hand at a time, and only the newest waits", () => {
    const { handed, gate } = harness();
    gate.offer("first", snapshot({ 40: 1 }));
    gate.offer("second", snapshot({ 40: 2 }));
    gate.offer("third", snapshot({ 40: 3 }));
    expect(handed).toEqual(["first"]);
    gate.handled();
    expect(handed).toEqual(["first", "third"]);
    gate.handled();
    expect(handed).toEqual(["first", "third"]);
  });

  it("still hands over the newest state when it went back to what was shown", () => {
    const { handed, gate } = harness();
    gate.offer("playing", snapshot({ 40: 1 }));
    gate.offer("stopped", snapshot({ 40: 2 }));
    gate.offer("playing again", snapshot({ 0: 9, 40: 1 }));
    gate.handled();
    expect(handed).toEqual(["playing", "playing again"]);
  });
});

describe("reading a telemetry frame", () => {
  it.each([
    ['{"event":"quorvane://telemetry","payload":[1,2,3]}', [1, 2, 3]],
    ['{"event":"quorvane://library-updated","payload":null}', null],
    ['{"id":4,"ok":[1,2,3]}', null],
    ['{"event":"quorvane://telemetry","payload":[1,2', null],
  ])("%s", (frame, bytes) => {
    expect(telemetryFrameBytes(frame)).toEqual(bytes);
  });
});
