// The columns a track list can show (library browser and autoplay queue): the table in display
// order, cleaning and storing a chosen list, the chooser's tick rule and the grid template.
// Pure apart from local storage; used on the page's script thread.
import { readStoredJson, writeStored } from "../backend/safeStorage";

export type TrackColumnKey = "title" | "fileName" | "artist" | "album" | "genre" | "key" | "bpm" | "duration";

export interface TrackColumn {
  key: TrackColumnKey;
  chooserLabel: string;
  headerLabel: string;
  gridTrack: string;
  align: "left" | "right";
}

/** Visible columns always show in this order. */
export const TRACK_COLUMNS: readonly TrackColumn[] = [
  { key: "title", chooserLabel: "Song Title", headerLabel: "Title", gridTrack: "minmax(140px, 2fr)", align: "left" },
  { key: "fileName", chooserLabel: "File Name", headerLabel: "File Name", gridTrack: "minmax(150px, 2fr)", align: "left" },
  { key: "artist", chooserLabel: "Artist", headerLabel: "Artist", gridTrack: "minmax(95px, 1.1fr)", align: "left" },
  { key: "album", chooserLabel: "Album", headerLabel: "Album", gridTrack: "minmax(85px, 1fr)", align: "left" },
  { key: "genre", chooserLabel: "Genre", headerLabel: "Genre", gridTrack: "minmax(75px, 0.85fr)", align: "left" },
  { key: "key", chooserLabel: "Camelot Key", headerLabel: "Key", gridTrack: "78px", align: "left" },
  { key: "bpm", chooserLabel: "BPM", headerLabel: "BPM", gridTrack: "72px", align: "right" },
  { key: "duration", chooserLabel: "Duration", headerLabel: "Time", gridTrack: "52px", align: "right" },
];

export const AUTOPLAY_DEFAULT_COLUMNS: readonly TrackColumnKey[] = ["title", "artist", "bpm", "duration"];
export const LIBRARY_DEFAULT_COLUMNS: readonly TrackColumnKey[] = ["title", "artist", "genre", "bpm", "key", "duration"];
export const AUTOPLAY_COLUMNS_KEY = "quorvane.autoplay.columns";
export const LIBRARY_COLUMNS_KEY = "quorvane.library.columns";
/** The key column's track in the library; the autoplay queue passes "56px". */
export const LIBRARY_KEY_TRACK = "minmax(100px, 1fr)";
export const AUTOPLAY_KEY_TRACK = "56px";
const UNKNOWN_COLUMN_TRACK = "minmax(100px, 1fr)";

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

export function saveColumns(storageKey: string, columns: readonly TrackColumnKey[]): void {
  writeStored(storageKey, JSON.stringify(columns));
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

/** The CSS grid tracks of the listed columns; `keyTrack` replaces the key column's own track. */
export function columnGridTemplate(columns: readonly string[], keyTrack?: string): string {
  return columns
    .map((key) => {
      if (key === "key" && keyTrack !== undefined) return keyTrack;
      return TRACK_COLUMNS.find((column) => column.key === key)?.gridTrack ?? UNKNOWN_COLUMN_TRACK;
    })
    .join(" ");
}

/** The last part of a path after a slash or backslash; the whole path when that part is empty. */
export function fileNameOfPath(path: string): string {
  if (path === "") return "";
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? path : name;
}
