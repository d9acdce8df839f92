// The page's display settings, kept in local storage under "quorvane." keys: each reader checks the
// stored value and answers the default for anything absent, unreadable or out of range. The page's
// origin (and with it its local storage) is new at every run of the program, so the program keeps
// these settings too, and a page puts the program's copy into local storage before it reads them.
// What a page keeps for one run only (the autoplay queue it drives, a preview's checkpoint) stays
// in local storage alone. Page's script thread.
import type { BackendApi } from "../backend/backendApi";
import { readStored, writeStored } from "../backend/safeStorage";
import { AUTOPLAY_COLUMNS_KEY, LIBRARY_COLUMNS_KEY } from "../tracks/columns";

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

/** The keys the program keeps for the page from run to run. */
const DISPLAY_SETTING_KEYS = [
  SettingKeys.LAST_LAYOUT,
  SettingKeys.LIST_FONT_SIZE_PX,
  SettingKeys.MUSIC_BASE_FOLDER,
  SettingKeys.AUTOPLAY_LIST_DISPLAY,
  AUTOPLAY_COLUMNS_KEY,
  LIBRARY_COLUMNS_KEY,
] as const;
export type DisplaySettingKey = (typeof DISPLAY_SETTING_KEYS)[number];

export function isDisplaySettingKey(key: string): key is DisplaySettingKey {
  return (DISPLAY_SETTING_KEYS as readonly string[]).includes(key);
}

/** The longest wait for the program's copy at start: a page never stays on its boot screen for it. */
const RESTORE_WAIT_MS = 3000;

/**
 * The kept settings of an answer of the program: each known key whose value is a text. Anything
 * else counts as absent; each reader checks its text further.
 */
function keptSettingsOf(answer: unknown): Partial<Record<DisplaySettingKey, string>> {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return {};
  const kept: Partial<Record<DisplaySettingKey, string>> = {};
  for (const key of DISPLAY_SETTING_KEYS) {
    const value = (answer as Record<string, unknown>)[key];
    if (typeof value === "string") kept[key] = value;
  }
  return kept;
}

/**
 * Puts the program's kept settings into local storage, before anything reads them. Resolves once
 * they are there, or without them when the program does not answer in time (the defaults then
 * stand for this page).
 */
export async function restoreDisplaySettings(api: Pick<BackendApi, "isNativeShell" | "getDisplaySettings">): Promise<void> {
  if (!api.isNativeShell) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<undefined>((resolve) => {
    timer = setTimeout(() => resolve(undefined), RESTORE_WAIT_MS);
  });
  const answer = await Promise.race([api.getDisplaySettings().catch(() => undefined), late]);
  clearTimeout(timer);
  for (const [key, value] of Object.entries(keptSettingsOf(answer))) writeStored(key, value);
}
