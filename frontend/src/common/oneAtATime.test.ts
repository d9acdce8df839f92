import { describe, expect, it } from "vitest";
import { oneAtATime } from "./oneAtATime";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a job run one at a time", () => {
  it.each([
    { calls: 1, runs: 1 },
    { calls: 2, runs: 2 },
    { calls: 3000, runs: 2 },
  ])("$calls calls while the first run is in flight make $runs runs, never two at once", async ({ calls, runs }) => {
    let started = 0;
    let inFlight = 0;
    let mostInFlight = 0;
    const finishers: (() => void)[] = [];
    const ask = oneAtATime(() => {
      started++;
      inFlight++;
      mostInFlight = Math.max(mostInFlight, inFlight);
      return new Promise<void>((resolve) => finishers.push(() => (inFlight--, resolve())));
    });
    for (let i = 0; i < calls; i++) ask();
    await settle();
    // Each run ends in turn; a run that was asked for starts once the one before has ended.
    for (let i = 0; i < 4; i++) {
      finishers.shift()?.();
      await settle();
    }
    expect(started).toBe(runs);
    expect(mostInFlight).toBe(1);
  });

  it("runs again after a failed run, and answers a call after the runs as a new run", async () => {
    let started = 0;
    const ask = oneAtATime(() => {
      started++;
      return Promise.reject(new Error("bridge closed"));
    });
    ask();
    await settle();
    ask();
    await settle();
    expect(started).toBe(2);
  });
});
