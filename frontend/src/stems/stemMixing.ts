// What the stems studio computes before it sends: solo, the presets, the live swap between decks
// A and B, the level bars, the time-left clock, the quick-load filter and the size texts of the
// model manager. Pure functions; page script thread.
import type { TrackRecord } from "../backend/records";
import { fileNameOfPath } from "../tracks/columns";
import { measuredKey } from "../tracks/measured";

export const STEM_COUNT = 5;
export const STEM_GAIN_MAX = 1.5;
export const MUTED_STEM_COLOUR = "#64748B";

export const allAudible = (): boolean[] => [false, false, false, false, false];
export const unityGains = (): number[] => [1, 1, 1, 1, 1];

/** SOLO of stem i: from a solo on i back to all stems, otherwise i alone. */
export function soloMutes(mutes: readonly boolean[], stem: number): boolean[] {
  const soloed = mutes.every((muted, i) => (i === stem ? !muted : muted));
  return soloed ? allAudible() : mutes.map((_, i) => i !== stem);
}

/** Whether stem i is the only one playing (its SOLO button is lit). */
export function isSoloed(mutes: readonly boolean[], stem: number): boolean {
  return mutes.length === STEM_COUNT && mutes.every((muted, i) => (i === stem ? !muted : muted));
}

/** The four presets: the stems each one keeps audible. */
export const STEM_PRESETS = [
  { label: "Acapella", audible: [0] },
  { label: "Instrumental", audible: [1, 2, 3, 4] },
  { label: "Drums + Bass", audible: [2, 3, 4] },
  { label: "Melody + Vox", audible: [0, 1] },
] as const;

export function presetMutes(audible: readonly number[]): boolean[] {
  return allAudible().map((_, i) => !audible.includes(i));
}

export type SwapGroup = "vocal" | "bass" | "drums";
export type SwapState = Record<SwapGroup, boolean>;

export const SWAP_GROUPS: readonly { group: SwapGroup; label: string; stems: readonly number[]; colour: string; tooltip: string }[] = [
  { group: "vocal", label: "Swap Vocals", stems: [0], colour: "#EC4899", tooltip: "Isolate Vocal from one deck over Instrumental from the other" },
  { group: "bass", label: "Swap Bass", stems: [2], colour: "#A855F7", tooltip: "Swap Basslines between Deck A and Deck B" },
  { group: "drums", label: "Swap Drums", stems: [3, 4], colour: "#EF4444", tooltip: "Swap Kick & Hi-Hat Drums between Deck A and Deck B" },
];

export const noSwaps = (): SwapState => ({ vocal: false, bass: false, drums: false });

/**
 * A swap toggle switched to `on`: the group plays from deck A only when on, from deck B only when
 * off; the other stems keep their mutes. Answers the new mutes of deck A and deck B.
 */
export function swapMutes(stems: readonly number[], on: boolean, mutesA: readonly boolean[], mutesB: readonly boolean[]): [boolean[], boolean[]] {
  const a = [...mutesA];
  const b = [...mutesB];
  for (const stem of stems) {
    a[stem] = !on;
    b[stem] = on;
  }
  return [a, b];
}

/**
 * Height of a stem's level bar in per cent. The engine publishes one RMS per deck, not per stem,
 * so every column shows the deck's level scaled by its own gain.
 */
export function stemBarPercent(vuRms: number, gain: number, muted: boolean): number {
  if (muted) return 0;
  return Math.min(100, (vuRms * 1.9 + 0.12) * gain * 100);
}

/** The track's length in seconds: its duration, else the engine's frame count, else 0. */
function lengthSec(durationSec: number | undefined, totalFrames: number, rate: number): number {
  if (durationSec && durationSec > 0) return durationSec;
  return totalFrames > 0 ? totalFrames / rate : 0;
}

export function rateOf(sampleRate: number | undefined): number {
  return sampleRate && sampleRate > 0 ? sampleRate : 44100;
}

/** "mm:ss" with whole seconds floored; negative times read 00:00. */
export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, "0")}:${String(whole % 60).padStart(2, "0")}`;
}

/** "-mm:ss" left to play. */
export function remainingClock(playheadFrame: number, sampleRate: number | undefined, durationSec: number | undefined, totalFrames: number): string {
  const rate = rateOf(sampleRate);
  return `-${clockText(Math.max(0, lengthSec(durationSec, totalFrames, rate) - playheadFrame / rate))}`;
}

/** "mm:ss / mm:ss" of the position and the length. */
export function elapsedOfLength(playheadFrame: number, sampleRate: number | undefined, durationSec: number | undefined, totalFrames: number): string {
  const rate = rateOf(sampleRate);
  return `${clockText(playheadFrame / rate)} / ${clockText(lengthSec(durationSec, totalFrames, rate))}`;
}

/** Tracks whose joined fields, lower-cased, hold the filter (already trimmed and lower-cased). */
export function filterTracksByText<T extends TrackRecord>(tracks: readonly T[], filter: string, fields: (track: T) => string[]): T[] {
  if (filter === "") return [...tracks];
  return tracks.filter((track) => fields(track).join(" ").toLowerCase().includes(filter));
}

export const quickLoadFields = (track: TrackRecord): string[] => [
  track.title,
  track.artist,
  fileNameOfPath(track.file_path),
  track.genre,
  measuredKey(track),
];

/** Filter text as typed, as the lists compare it. */
export const normalisedFilter = (text: string): string => text.trim().toLowerCase();

/** "12.3 MB" of a byte count. */
export function sizeText(bytes: number): string {
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** Width of the download bar in per cent; an unknown total counts as one byte. */
export function downloadPercent(bytesDownloaded: number, totalBytes: number): number {
  return Math.min(100, (bytesDownloaded / Math.max(1, totalBytes)) * 100);
}
