import { describe, expect, it } from "vitest";
import { cueTag } from "./drawLaneOverlay";
import {
  bandGains,
  beatGrid,
  buildWaveformTexels,
  forEachBeat,
  laneLyric,
  laneSeekTarget,
  laneSpanFrames,
  loopBins,
  needleDropTarget,
  overviewCueX,
  textureRows,
  trackLengthFrames,
  zoomedSeekTarget,
} from "./waveformMath";

describe("waveform texture", () => {
  it("lays 10 000 bins into 4096 × 3 texels, bin 8192 at column 0 of row 2", () => {
    const count = 10000;
    const bytes = new Uint8Array(count * 6);
    // Bin 8192: bands 10, 20, 30 and loudness 5, 90, 40.
    bytes.set([10, 20, 30, 5, 90, 40], 8192 * 6);
    bytes.set([1, 2, 3, 4, 5, 6], 9999 * 6);
    const texels = buildWaveformTexels({ detailBinCount: count, detailBytes: bytes });
    expect(textureRows(count)).toBe(3);
    expect(texels.length).toBe(4096 * 3 * 4);
    const at = (column: number, row: number) => [...texels.subarray((row * 4096 + column) * 4, (row * 4096 + column) * 4 + 4)];
    expect(at(0, 2)).toEqual([10, 20, 30, 90]);
    expect(at(9999 - 8192, 2)).toEqual([1, 2, 3, 6]);
    // The texels after the last bin stay 0, even in a reused buffer.
    const reused = buildWaveformTexels({ detailBinCount: count, detailBytes: bytes }, new Uint8Array(4096 * 3 * 4).fill(7));
    expect(reused[(2 * 4096 + 1808) * 4]).toBe(0);
  });

  it("reads no further than the bytes a short file carries", () => {
    const texels = buildWaveformTexels({ detailBinCount: 5, detailBytes: new Uint8Array([9, 9, 9, 9, 9, 9]) });
    expect([...texels.subarray(0, 8)]).toEqual([9, 9, 9, 9, 0, 0, 0, 0]);
  });
});

describe("band gains", () => {
  const neutral = { eqLow: 0.5, eqMid: 0.5, eqHigh: 0.5, stemMutes: [false, false, false, false, false] };
  it.each([
    ["neutral", neutral, [1, 1, 1]],
    ["kick muted", { ...neutral, stemMutes: [false, false, false, true, false] }, [0.15, 1, 1]],
    ["eqHigh at 0", { ...neutral, eqHigh: 0 }, [1, 1, 0.1]],
    ["instrumental muted, mid boosted", { ...neutral, eqMid: 0.8, stemMutes: [false, true, false, false, false] }, [1, 0.15, 1]],
    ["hi-hat muted", { ...neutral, stemMutes: [false, false, false, false, true] }, [1, 1, 0.15]],
    ["low boosted", { ...neutral, eqLow: 0.75 }, [1.5, 1, 1]],
  ])("%s gives %j", (_, controls, gains) => {
    expect([...bandGains(controls)].map((g) => Math.round(g * 1000) / 1000)).toEqual(gains);
  });
});

describe("beat grid", () => {
  it("uses the first anchor only and counts beats before it negatively", () => {
    const track = { bpm: 100, grid_anchors_json: JSON.stringify([{ sample_frame: 22050, beat_index: 0, bpm: 120 }, { sample_frame: 99, bpm: 60 }]) };
    const grid = beatGrid(track, 44100);
    expect(grid).toEqual({ originFrame: 22050, beatFrames: 22050 });
    const beats: [number, number, boolean][] = [];
    forEachBeat(grid, 0, 22050 * 5, (k, frame, down) => beats.push([k, frame, down]));
    expect(beats.map(([k]) => k)).toEqual([-1, 0, 1, 2, 3, 4]);
    expect(beats.filter(([, , down]) => down).map(([, frame]) => frame)).toEqual([22050, 22050 + 4 * 22050]);
  });

  it.each([
    ["no anchors", { bpm: 120, grid_anchors_json: "[]" }, { originFrame: 0, beatFrames: 22050 }],
    ["malformed JSON", { bpm: 0, grid_anchors_json: "{oops" }, { originFrame: 0, beatFrames: (44100 * 60) / 128 }],
    ["no track", null, { originFrame: 0, beatFrames: (44100 * 60) / 128 }],
  ])("%s falls back to the track tempo from frame 0", (_, track, grid) => {
    expect(beatGrid(track, 44100)).toEqual(grid);
  });

  it("draws no beats for a track whose analysis found no beat", () => {
    const track = { bpm: 0, grid_anchors_json: '[{"sample_frame":0,"beat_index":0,"bpm":null}]' };
    const beats: number[] = [];
    forEachBeat(beatGrid(track, 44100), 0, 44100 * 10, (k) => beats.push(k));
    expect(beats).toEqual([]);
  });
});

describe("positions", () => {
  it("places overview cues by frame count, also for a track not analysed yet", () => {
    const unanalysed = { duration_sec: 0, sample_rate: 44100 };
    const length = trackLengthFrames(441000, unanalysed, 44100);
    expect(overviewCueX(220500, length, 300)).toBe(150);
    expect(overviewCueX(0, trackLengthFrames(0, unanalysed, 44100), 300)).toBe(0);
  });

  it("shows a lyric 0.35 s before its time stamp, the last due line in list order", () => {
    const lines = [
      { timeSec: 5, text: "five" },
      { timeSec: 3, text: "three" },
      { timeSec: 10, text: "ten" },
    ];
    expect(laneLyric(lines, 6)?.text).toBe("three");
    expect(laneLyric(lines, 9.66)?.text).toBe("ten");
    expect(laneLyric(lines, 9.6)?.text).toBe("three");
    expect(laneLyric([], 1)).toBeNull();
  });

  it("seeks from clicks", () => {
    const span = laneSpanFrames(8, 44100, 1);
    expect(laneSeekTarget(44100, 0.25, span)).toBe(44100);
    expect(laneSeekTarget(0, 0, span)).toBe(0);
    expect(laneSeekTarget(1000, 1, span)).toBe(1000 + 264600); // past the end is left to the engine
    // A deck at 128/124 of its tempo: the lane's width is 8 s played, more of the track.
    expect(laneSeekTarget(1000, 1, laneSpanFrames(8, 44100, 128 / 124))).toBe(1000 + Math.round(0.75 * 8 * 44100 * (128 / 124)));
    expect(zoomedSeekTarget(400000, 1, 8, 44100, 441000)).toBe(441000);
    expect(needleDropTarget(0.5, 441001)).toBe(220501);
  });

  it.each([
    [1, 352800],
    [128 / 124, 352800 * (128 / 124)],
    [0.92, 352800 * 0.92],
    // No speed read yet (or an unreadable one): the track's own time.
    [0, 352800],
    [Number.NaN, 352800],
  ])("a lane at speed %f spans %f track frames of 8 s at 44.1 kHz", (ratio, frames) => {
    expect(laneSpanFrames(8, 44100, ratio)).toBeCloseTo(frames, 6);
  });

  it("turns loop frames into bins, keeping −1", () => {
    expect(loopBins(100, 200, 44100)).toEqual([1, 2]);
    expect(loopBins(-1, -1, 44100)).toEqual([-1, -1]);
  });
});

describe("a lane's cue tag", () => {
  it.each([
    [2, "Main Drop", "3 Main Dr"],
    [0, "Intro", "1 Intro"],
    [7, "", "8 "],
  ])("slot %i labelled %s reads %s: the label alone is cut to 7 characters", (slot, label, tag) => {
    expect(cueTag({ slot_index: slot, label })).toBe(tag);
  });
});
