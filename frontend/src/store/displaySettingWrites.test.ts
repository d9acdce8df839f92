import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDisplaySettingWrites, DISPLAY_SETTING_INTERVAL_MS, type DisplaySettingWrites } from "./displaySettingWrites";

const FONT = "quorvane.ui.listFontSizePx";
const FOLDER = "quorvane.ui.musicBaseFolder";

let sent: [string, string | null][];
let writes: DisplaySettingWrites;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  writes = createDisplaySettingWrites((key, value) => sent.push([key, value]));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("display setting writes", () => {
  it("sends a drag's first value at once, then one value per interval, and always its last", async () => {
    // A drag over 3 s with a step every 16 ms, as a slider reports it, then nothing.
    for (let step = 0; step <= 187; step += 1) {
      writes.write(FONT, String(10 + (step % 20)));
      await vi.advanceTimersByTimeAsync(16);
    }
    const last = String(10 + (187 % 20));
    await vi.advanceTimersByTimeAsync(DISPLAY_SETTING_INTERVAL_MS);
    expect(sent[0]).toEqual([FONT, "10"]);
    expect(sent.at(-1)).toEqual([FONT, last]);
    // 3 s of dragging at one write per interval, the first and the last.
    expect(sent.length).toBeLessThanOrEqual(2 + Math.ceil(3000 / DISPLAY_SETTING_INTERVAL_MS));
    await vi.advanceTimersByTimeAsync(10 * DISPLAY_SETTING_INTERVAL_MS);
    expect(sent.at(-1)).toEqual([FONT, last]);
    // Settled, the next change goes at once.
    const before = sent.length;
    writes.write(FONT, "18");
    expect(sent.slice(before)).toEqual([[FONT, "18"]]);
  });

  it("sends nothing more after a single change, and keeps each key's turn apart", async () => {
    writes.write(FONT, "14");
    writes.write(FOLDER, "/m");
    writes.write(FOLDER, "/mu");
    await vi.advanceTimersByTimeAsync(10 * DISPLAY_SETTING_INTERVAL_MS);
    expect(sent).toEqual([
      [FONT, "14"],
      [FOLDER, "/m"],
      [FOLDER, "/mu"],
    ]);
  });

  it("forgets a key at once, and a value that was waiting never comes back after it", async () => {
    writes.write(FOLDER, "/a");
    writes.write(FOLDER, "/ab");
    writes.writeNow(FOLDER, null);
    await vi.advanceTimersByTimeAsync(10 * DISPLAY_SETTING_INTERVAL_MS);
    expect(sent).toEqual([
      [FOLDER, "/a"],
      [FOLDER, null],
    ]);
  });

  it("sends what waits when the page goes, and nothing twice", async () => {
    writes.write(FONT, "12");
    writes.write(FONT, "13");
    writes.write(FOLDER, "/x");
    writes.flush();
    expect(sent).toEqual([
      [FONT, "12"],
      [FOLDER, "/x"],
      [FONT, "13"],
    ]);
    await vi.advanceTimersByTimeAsync(10 * DISPLAY_SETTING_INTERVAL_MS);
    expect(sent).toHaveLength(3);
  });
});
