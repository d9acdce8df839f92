import { afterEach, describe, expect, it } from "vitest";
import {
  AUTOPLAY_DEFAULT_COLUMNS,
  AUTOPLAY_KEY_TRACK,
  columnGridTemplate,
  columnsMinWidthPx,
  fileNameOfPath,
  LIBRARY_COLUMNS_KEY,
  LIBRARY_DEFAULT_COLUMNS,
  loadColumns,
  normalizeColumns,
  columnsText,
  toggleColumn,
  type TrackColumnKey,
} from "./columns";

afterEach(() => localStorage.clear());

describe("column lists", () => {
  it("keep known keys once each, in the table's order", () => {
    expect(normalizeColumns(["bpm", "title", "bpm", "rating", 3, "fileName"])).toEqual(["title", "fileName", "bpm"]);
  });

  it.each([
    ['["bpm","title","bpm","nope"]', ["title", "bpm"]],
    ["[]", LIBRARY_DEFAULT_COLUMNS],
    ['["nope"]', LIBRARY_DEFAULT_COLUMNS],
    ["not json", LIBRARY_DEFAULT_COLUMNS],
    ['{"title":true}', LIBRARY_DEFAULT_COLUMNS],
    ["", LIBRARY_DEFAULT_COLUMNS],
    [null, LIBRARY_DEFAULT_COLUMNS],
  ])("load stored %j as %j", (stored, columns) => {
    if (stored !== null) localStorage.setItem(LIBRARY_COLUMNS_KEY, stored);
    expect(loadColumns(LIBRARY_COLUMNS_KEY, LIBRARY_DEFAULT_COLUMNS)).toEqual(columns);
  });

  it("keep as a JSON array that loads back", () => {
    localStorage.setItem(LIBRARY_COLUMNS_KEY, columnsText(["title", "key"]));
    expect(localStorage.getItem(LIBRARY_COLUMNS_KEY)).toBe('["title","key"]');
    expect(loadColumns(LIBRARY_COLUMNS_KEY, AUTOPLAY_DEFAULT_COLUMNS)).toEqual(["title", "key"]);
  });
});

describe("the chooser's tick rule", () => {
  it("adds in table order and never removes the last column", () => {
    let visible: TrackColumnKey[] = ["title"];
    expect(toggleColumn(visible, "title")).toEqual(["title"]);
    visible = toggleColumn(visible, "bpm");
    expect(visible).toEqual(["title", "bpm"]);
    visible = toggleColumn(visible, "fileName");
    expect(visible).toEqual(["title", "fileName", "bpm"]);
    expect(toggleColumn(visible, "title")).toEqual(["fileName", "bpm"]);
  });
});

describe("the grid template", () => {
  const font = "var(--list-font, 14px)";
  it.each([
    [["title", "key"], { px: 56 }, `minmax(max(140px, calc(${font} * 8 + 48px)), 2fr) 56px`],
    [["title", "key"], undefined, `minmax(max(140px, calc(${font} * 8 + 48px)), 2fr) max(78px, calc(${font} * 2.2 + 24px))`],
    [["duration", "mystery"], { px: 56 }, `max(52px, calc(${font} * 3 + 16px)) minmax(100px, 1fr)`],
    [[], undefined, ""],
  ])("%j with key track %j is %j", (columns, keyTrack, template) => {
    expect(columnGridTemplate(columns, keyTrack)).toBe(template);
  });

  it("widens with the list's font: a ten-minute time fits at every size", () => {
    // "12:34" is five figures of 0.6 em plus the cell's 16 px of padding.
    expect(columnsMinWidthPx(["duration"], 14)).toBe(58);
    expect(columnsMinWidthPx(["duration"], 22)).toBe(82);
    expect(columnsMinWidthPx(["title", "artist", "bpm"], 14)).toBeCloseTo(160 + 116.2 + 72, 6);
    expect(columnsMinWidthPx(["title", "artist", "bpm"], 22)).toBeCloseTo(224 + 182.6 + 103, 6);
    expect(columnsMinWidthPx(["key"], 14, AUTOPLAY_KEY_TRACK)).toBe(56);
  });
});

describe("fileNameOfPath", () => {
  it.each([
    ["/home/dj/Music/a.flac", "a.flac"],
    ["D:\\Music\\b.mp3", "b.mp3"],
    ["mixed\\dir/c.wav", "c.wav"],
    ["/home/dj/Music/", "/home/dj/Music/"],
    ["plain", "plain"],
    ["", ""],
  ])("%j → %j", (path, name) => {
    expect(fileNameOfPath(path)).toBe(name);
  });
});
