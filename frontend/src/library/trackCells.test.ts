import { describe, expect, it } from "vitest";
import { testTrack } from "../backend/trackFixture";
import { libraryCellText } from "./trackCells";

describe("the library's tempo, key and time cells", () => {
  it.each([
    [{ bpm: 124, camelot_key: "9A", duration_sec: 213.4 }, "124.0", "9A", "3:33"],
    // A quick import still waiting for its analysis: its 120 BPM and 8A are placeholders.
    [{ bpm: 120, camelot_key: "8A", duration_sec: 213.4, grid_anchors_json: "[]" }, "—", "", "3:33"],
    // An analysis that failed forgot the placeholders.
    [{ bpm: 0, camelot_key: "", duration_sec: 213.4, grid_anchors_json: "[]" }, "—", "", "3:33"],
    // Kept from a library of before unreadable files were refused: nothing was measured.
    [{ bpm: 120, camelot_key: "8A", duration_sec: 0 }, "—", "", "—"],
    // Pink noise: measured, without a beat or pitched content.
    [{ bpm: 0, camelot_key: "", duration_sec: 60, grid_anchors_json: '[{"sample_frame":0,"beat_index":0,"bpm":null}]' }, "—", "", "1:00"],
  ])("%j", (patch, bpm, key, duration) => {
    const track = testTrack(patch);
    expect([libraryCellText(track, "bpm"), libraryCellText(track, "key"), libraryCellText(track, "duration")]).toEqual([bpm, key, duration]);
  });
});
