// The store's own copy of a telemetry snapshot. The live holder's records are written in place by
// actions (and replaced on every event), so the store never keeps one of them: it keeps copies,
// and keeps its previous records where nothing changed, so components that select a deck's record
// re-render only when that deck changes and an idle engine costs no re-render at all. Pure; page
// script thread.
import type { DeckSnapshot, TelemetrySnapshot } from "../decode/telemetry";

type HeaderKey = Exclude<keyof TelemetrySnapshot, "decks" | "sequenceNumber">;
// The sequence number counts snapshots and nothing shows it: alone it changes nothing.
const HEADER_KEYS: readonly HeaderKey[] = [
  "masterClockBpm",
  "crossfaderPos",
  "masterVuPeakL",
  "masterVuPeakR",
  "masterLimiterGrDb",
  "dspLoadPercent",
  "globalFlags",
  "sampleRate",
];

function sameDeck(a: DeckSnapshot, b: DeckSnapshot): boolean {
  for (const key in a) {
    if (!Object.is(a[key as keyof DeckSnapshot], b[key as keyof DeckSnapshot])) return false;
  }
  return true;
}

/**
 * Whether `next` holds news for the canvases: a deck's record or the master meter. The engine's
 * load changes in every snapshot and no canvas shows it; the header reads it through the store.
 */
export function canvasNews(previous: TelemetrySnapshot, next: TelemetrySnapshot): boolean {
  if (previous.decks.length !== next.decks.length) return true;
  if (!Object.is(previous.masterVuPeakL, next.masterVuPeakL) || !Object.is(previous.masterVuPeakR, next.masterVuPeakR)) return true;
  return next.decks.some((deck, index) => !sameDeck(previous.decks[index]!, deck));
}

/**
 * The store's record for `next`: `previous` itself when nothing but the sequence number differs,
 * else a new record whose unchanged decks are the previous ones and whose changed decks are
 * copies. Never `next` or one of its deck records.
 */
export function storeCopyOfSnapshot(previous: TelemetrySnapshot, next: TelemetrySnapshot): TelemetrySnapshot {
  let decksChanged = previous.decks.length !== next.decks.length;
  const decks = next.decks.map((deck, index) => {
    const before = previous.decks[index];
    if (before !== undefined && sameDeck(before, deck)) return before;
    decksChanged = true;
    return { ...deck };
  });
  const headerChanged = HEADER_KEYS.some((key) => !Object.is(previous[key], next[key]));
  if (!decksChanged && !headerChanged) return previous;
  return { ...next, decks: decksChanged ? decks : previous.decks };
}
