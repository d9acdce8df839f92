// The store's settings kept in local storage under "quorvane." keys: each reader checks the stored
// value and answers the default for anything absent, unreadable or out of range.
// Page's script thread.
import { readStored, writeStored } from "../backend/safeStorage";

export const LAYOUTS = ["2-deck", "4-deck", "stems", "video", "prep", "autoplay"] as const;
export type Layout = (typeof LAYOUTS)[number];

export const SettingKeys = {
  LAST_LAYOUT: "quorvane.ui.lastLayout",
  LIST_FONT_SIZE_PX: "quorvane.ui.listFontSizePx",
  MUSIC_BASE_FOLDER: "quorvane.ui.musicBaseFolder",
  AUTOPLAY_LIST_DISPLAY: "quorvane.autoplay.listDisplay",
} as const;

export type AutoplayListDisplay = "dense" | "detailed";

export const DEFAULT_LAYOUT: Layout = "2-deck";
export const DEFAULT_LIST_FONT_SIZE_PX = 14;
export const MIN_LIST_FONT_SIZE_PX = 11;
export const MAX_LIST_FONT_SIZE_PX = 22;

export function isLayout(value: unknown): value is Layout {
  return typeof value === "string" && (LAYOUTS as readonly string[]).includes(value);
}

export function readLayout(): Layout {
  const stored = readStored(SettingKeys.LAST_LAYOUT);
  return isLayout(stored) ? stored : DEFAULT_LAYOUT;
}

export function readListFontSizePx(): number {
  const stored = readStored(SettingKeys.LIST_FONT_SIZE_PX);
  // Number("") is 0 and Number(" 12 ") is 12; an empty text counts as absent.
  const value = stored === null || stored.trim() === "" ? NaN : Number(stored);
  if (!Number.isFinite(value) || value < MIN_LIST_FONT_SIZE_PX || value > MAX_LIST_FONT_SIZE_PX) {
    return DEFAULT_LIST_FONT_SIZE_PX;
  }
  return Math.round(value);
}

/** Rounded and clamped to the allowed sizes; a value that is not a number gives the default. */
export function clampListFontSizePx(px: number): number {
  if (!Number.isFinite(px)) return DEFAULT_LIST_FONT_SIZE_PX;
  return Math.min(MAX_LIST_FONT_SIZE_PX, Math.max(MIN_LIST_FONT_SIZE_PX, Math.round(px)));
}

export function readMusicBaseFolder(): string {
  return readStored(SettingKeys.MUSIC_BASE_FOLDER) ?? "";
}

/** How the autoplay screen lists its queue: "detailed" unless "dense" is stored. */
export function readAutoplayListDisplay(): AutoplayListDisplay {
  return readStored(SettingKeys.AUTOPLAY_LIST_DISPLAY) === "dense" ? "dense" : "detailed";
}

export function saveAutoplayListDisplay(display: AutoplayListDisplay): void {
  writeStored(SettingKeys.AUTOPLAY_LIST_DISPLAY, display);
}

export function writeSetting(key: string, value: string): void {
  writeStored(key, value);
}
