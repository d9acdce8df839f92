import { describe, expect, it } from "vitest";
import { testTrack } from "../backend/trackFixture";
import { libraryCellText } from "./trackCells";

describe("the library's tempo and time cells", () => {
  it.each([
    [{ bpm: 124, duration_sec: 213.4 }, "124.0", "3:33"],
    // Kept from a library of before unreadable files were refused: nothing was measured.
    [{ bpm: 0, duration_sec: 0 }, "—", "—"],
  ])("%j", (patch, bpm, duration) => {
    const track = testTrack(patch);
    expect([libraryCellText(track, "bpm"), libraryCellText(track, "duration")]).toEqual([bpm, duration]);
  });
});
