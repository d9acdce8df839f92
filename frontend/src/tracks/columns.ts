// The columns a track list can show (library browser and autoplay queue): the table in display
// order, cleaning and storing a chosen list, the chooser's tick rule, and the grid template with
// widths that grow with the list's font size.
// Pure apart from local storage; used on the page's script thread.
import type { CSSProperties } from "react";
import { readStoredJson } from "../backend/safeStorage";

export type TrackColumnKey = "title" | "fileName" | "artist" | "album" | "genre" | "key" | "bpm" | "duration";

/**
 * A column's width: at least `px`, and at least `em` times the list's font size plus `extraPx`,
 * so that larger list text never cuts a tempo or a time; with `fr`, it takes that share of the
 * room left. The rows and the header read the font size from the CSS variable --list-font.
 */
export interface TrackSize {
  px: number;
  em?: number;
  extraPx?: number;
  fr?: number;
}

export interface TrackColumn {
  key: TrackColumnKey;
  chooserLabel: string;
  headerLabel: string;
  size: TrackSize;
  align: "left" | "right";
}

/** Visible columns always show in this order. */
export const TRACK_COLUMNS: readonly TrackColumn[] = [
  // The first column also carries the played star and the deck and stems badges.
  { key: "title", chooserLabel: "Song Title", headerLabel: "Title", size: { px: 140, em: 8, extraPx: 48, fr: 2 }, align: "left" },
  { key: "fileName", chooserLabel: "File Name", headerLabel: "File Name", size: { px: 150, em: 8, extraPx: 48, fr: 2 }, align: "left" },
  // "Unknown Artist", what a file without tags shows, fits whole.
  { key: "artist", chooserLabel: "Artist", headerLabel: "Artist", size: { px: 95, em: 8.3, fr: 1.1 }, align: "left" },
  { key: "album", chooserLabel: "Album", headerLabel: "Album", size: { px: 85, em: 6, fr: 1 }, align: "left" },
  { key: "genre", chooserLabel: "Genre", headerLabel: "Genre", size: { px: 75, em: 6, fr: 0.85 }, align: "left" },
  { key: "key", chooserLabel: "Camelot Key", headerLabel: "Key", size: { px: 78, em: 2.2, extraPx: 24 }, align: "left" },
  // "128.0 BPM" in the autoplay queue (its unit smaller), "128.0" in the library.
  { key: "bpm", chooserLabel: "BPM", headerLabel: "BPM", size: { px: 72, em: 4.5, extraPx: 4 }, align: "right" },
  // Up to "mm:ss" in figures of the monospaced face (0.6 em each) and the cell's padding.
  { key: "duration", chooserLabel: "Duration", headerLabel: "Time", size: { px: 52, em: 3, extraPx: 16 }, align: "right" },
];

export const AUTOPLAY_DEFAULT_COLUMNS: readonly TrackColumnKey[] = ["title", "artist", "bpm", "duration"];
export const LIBRARY_DEFAULT_COLUMNS: readonly TrackColumnKey[] = ["title", "artist", "genre", "bpm", "key", "duration"];
export const AUTOPLAY_COLUMNS_KEY = "quorvane.autoplay.columns";
export const LIBRARY_COLUMNS_KEY = "quorvane.library.columns";
/** The key column in the library: its chip and the harmonic tier badge beside it. */
export const LIBRARY_KEY_TRACK: TrackSize = { px: 100, em: 1.7, extraPx: 96, fr: 1 };
/** The key column in the autoplay queue: the chip alone. */
export const AUTOPLAY_KEY_TRACK: TrackSize = { px: 56, em: 2.2, extraPx: 16 };
const UNKNOWN_COLUMN_TRACK: TrackSize = { px: 100, fr: 1 };
const FONT_VARIABLE = "var(--list-font, 14px)";

/** The known keys of `keys`, once each, in the table's order (never the given order). */
export function normalizeColumns(keys: readonly unknown[]): TrackColumnKey[] {
  const wanted = new Set(keys);
  return TRACK_COLUMNS.filter((column) => wanted.has(column.key)).map((column) => column.key);
}

/** The stored column list, or the default when it is absent, not a JSON array or empty once cleaned. */
export function loadColumns(storageKey: string, defaults: readonly TrackColumnKey[]): TrackColumnKey[] {
  const stored = readStoredJson(storageKey);
  if (!Array.isArray(stored)) return [...defaults];
  const columns = normalizeColumns(stored);
  return columns.length === 0 ? [...defaults] : columns;
}

/** A column list as it is kept. */
export function columnsText(columns: readonly TrackColumnKey[]): string {
  return JSON.stringify(columns);
}

/**
 * The chooser's answer to ticking or unticking `key`: ticking adds it (in table order); unticking
 * removes it unless it is the last visible column, which stays.
 */
export function toggleColumn(visible: readonly TrackColumnKey[], key: TrackColumnKey): TrackColumnKey[] {
  if (!visible.includes(key)) return normalizeColumns([...visible, key]);
  if (visible.length <= 1) return [...visible];
  return visible.filter((column) => column !== key);
}

function sizeOf(key: string, keyTrack: TrackSize | undefined): TrackSize {
  if (key === "key" && keyTrack !== undefined) return keyTrack;
  return TRACK_COLUMNS.find((column) => column.key === key)?.size ?? UNKNOWN_COLUMN_TRACK;
}

/** The CSS of one grid track. */
export function gridTrack(size: TrackSize): string {
  const least =
    size.em === undefined ? `${size.px}px` : `max(${size.px}px, calc(${FONT_VARIABLE} * ${size.em} + ${size.extraPx ?? 0}px))`;
  return size.fr === undefined ? least : `minmax(${least}, ${size.fr}fr)`;
}

/** The CSS grid tracks of the listed columns; `keyTrack` replaces the key column's own track. */
export function columnGridTemplate(columns: readonly string[], keyTrack?: TrackSize): string {
  return columns.map((key) => gridTrack(sizeOf(key, keyTrack))).join(" ");
}

/** The style that gives a list's header and rows its font size for their column widths. */
export function listFontStyle(fontPx: number): CSSProperties {
  return { "--list-font": `${fontPx}px` } as CSSProperties;
}

/** The narrowest the listed columns can be at a font size: below it the list scrolls sideways. */
export function columnsMinWidthPx(columns: readonly string[], fontPx: number, keyTrack?: TrackSize): number {
  return columns.reduce((sum, key) => {
    const size = sizeOf(key, keyTrack);
    return sum + Math.max(size.px, size.em === undefined ? 0 : size.em * fontPx + (size.extraPx ?? 0));
  }, 0);
}

/** The last part of a path after a slash or backslash; the whole path when that part is empty. */
export function fileNameOfPath(path: string): string {
  if (path === "") return "";
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? path : name;
}
