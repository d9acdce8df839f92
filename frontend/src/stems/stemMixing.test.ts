import { describe, expect, it } from "vitest";
import { testTrack } from "../backend/trackFixture";
import {
  filterTracksByText,
  isSoloed,
  normalisedFilter,
  presetMutes,
  quickLoadFields,
  remainingClock,
  soloMutes,
  STEM_PRESETS,
  stemBarPercent,
  swapMutes,
  SWAP_GROUPS,
} from "./stemMixing";

const M = true;
const o = false;

describe("solo", () => {
  it.each([
    ["from all audible, solos the stem", [o, o, o, o, o], 2, [M, M, o, M, M]],
    ["on the only audible stem, brings all back", [M, M, o, M, M], 2, [o, o, o, o, o]],
    ["with two audible, keeps only the pressed one", [o, M, o, M, M], 0, [o, M, M, M, M]],
    ["on a muted stem while another is soloed, moves the solo", [M, M, o, M, M], 4, [M, M, M, M, o]],
  ])("%s", (_, mutes, stem, expected) => {
    expect(soloMutes(mutes, stem)).toEqual(expected);
  });

  it("lights only the one audible stem", () => {
    expect([0, 1, 2, 3, 4].map((i) => isSoloed([M, M, o, M, M], i))).toEqual([o, o, M, o, o]);
    expect([0, 1, 2, 3, 4].some((i) => isSoloed([o, o, M, M, M], i))).toBe(false);
  });
});

it("presets keep exactly their stems audible", () => {
  expect(Object.fromEntries(STEM_PRESETS.map((p) => [p.label, presetMutes(p.audible)]))).toEqual({
    Acapella: [o, M, M, M, M],
    Instrumental: [M, o, o, o, o],
    "Drums + Bass": [M, M, o, o, o],
    "Melody + Vox": [o, o, M, M, M],
  });
});

describe("live swap", () => {
  const drums = SWAP_GROUPS.find((g) => g.group === "drums")!.stems;

  it("on plays the group from deck A only, off from deck B only, other stems untouched", () => {
    const a = [o, M, o, o, o];
    const b = [M, o, o, o, M];
    expect(swapMutes(drums, true, a, b)).toEqual([
      [o, M, o, o, o],
      [M, o, o, M, M],
    ]);
    expect(swapMutes(drums, false, a, b)).toEqual([
      [o, M, o, M, M],
      [M, o, o, o, o],
    ]);
    expect(a).toEqual([o, M, o, o, o]);
  });
});

it.each([
  [0.5, 1, false, 100],
  [0.1, 1, false, 31],
  [0.1, 0.5, false, 15.5],
  [0.9, 1.5, true, 0],
])("level bar of rms %f at gain %f (muted %s) is %f %%", (rms, gain, muted, percent) => {
  expect(stemBarPercent(rms, gain, muted)).toBeCloseTo(percent, 6);
});

it.each([
  // frames, rate, duration, engine frames
  [0, 44100, 185.9, 0, "-03:05"],
  [44100 * 60, 44100, 185.9, 0, "-02:05"],
  [0, 0, 0, 44100 * 61, "-01:01"],
  [48000 * 100, 48000, 30, 0, "-00:00"],
  [0, undefined, undefined, 0, "-00:00"],
])("time left at frame %d (rate %s, duration %s, total %d) reads %s", (frame, rate, duration, total, text) => {
  expect(remainingClock(frame, rate, duration, total)).toBe(text);
});

it("quick-load filter matches title, artist, file name, genre and key, trimmed and case-blind", () => {
  const tracks = [
    testTrack({ id: 1, title: "Night Drive", artist: "Vesk", file_path: "/m/a.flac", genre: "Techno", camelot_key: "8A" }),
    testTrack({ id: 2, title: "Sunrise", artist: "Lumo", file_path: "/m/ZEBRA_mix.wav", genre: "House", camelot_key: "11B" }),
  ];
  const ids = (text: string) => filterTracksByText(tracks, normalisedFilter(text), quickLoadFields).map((t) => t.id);
  expect(ids("")).toEqual([1, 2]);
  expect(ids("  zebra ")).toEqual([2]);
  expect(ids("11b")).toEqual([2]);
  expect(ids("vesk techno")).toEqual([]);
  expect(ids("drive vesk")).toEqual([1]);
});
