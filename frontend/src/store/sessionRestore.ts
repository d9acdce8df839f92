// The session checkpoint offered for restore and what restoring it would do to each deck. A deck
// that plays is never stopped, moved or replaced, and a deck that already holds its saved track
// keeps the program's position (newer than any checkpoint); only the other decks are loaded.
// Pure; page's script thread.
import { isNumber, isSessionCheckpoint, isText, isTrackIdList, listOf, nullable, shaped } from "../backend/recordChecks";
import { deckLetter } from "./storeContext";
import type { RecoverableSession } from "./appStoreTypes";

/** What a restore does to one deck. */
export type DeckRestoreStep = "none" | "load" | "same" | "keeps-playing";

export interface DeckNow {
  trackId: number | null;
  playing: boolean;
}

export type SavedDeck = { trackId: number; playheadFrame: number } | null | undefined;

export function deckRestoreSteps(saved: readonly SavedDeck[] | undefined, now: readonly DeckNow[]): DeckRestoreStep[] {
  return [0, 1, 2, 3].map((deck) => {
    const entry = saved?.[deck];
    if (!entry || !(entry.trackId > 0)) return "none";
    const current = now[deck];
    if (current?.playing) return "keeps-playing";
    return current?.trackId === entry.trackId ? "same" : "load";
  });
}

/** The page as a restore finds it: its decks, and the track ids of its autoplay queue. */
export interface PageNow {
  decks: readonly DeckNow[];
  queueIds: readonly number[];
}

function savedQueueIds(session: Pick<RecoverableSession, "automixQueueTrackIds">): number[] {
  return Array.isArray(session.automixQueueTrackIds) ? session.automixQueueTrackIds : [];
}

/** The saved queue when restoring would bring back another queue than the page holds, else null. */
function queueToRestore(session: RecoverableSession, now: PageNow): number[] | null {
  const saved = savedQueueIds(session);
  const same = saved.length === now.queueIds.length && saved.every((id, i) => id === now.queueIds[i]);
  return saved.length > 0 && !same ? saved : null;
}

/** Whether restoring would change anything: a deck to load, or a queue to bring back. */
export function restoreChangesSomething(session: RecoverableSession, now: PageNow): boolean {
  return deckRestoreSteps(session.decks, now.decks).includes("load") || queueToRestore(session, now) !== null;
}

/** "Deck A", "Decks A & B", "Decks A, B & D". */
function decksText(decks: number[]): string {
  const letters = decks.map(deckLetter);
  const list = letters.length > 1 ? `${letters.slice(0, -1).join(", ")} & ${letters.at(-1)}` : letters.join("");
  return `Deck${decks.length > 1 ? "s" : ""} ${list}`;
}

/** The banner's line on what "Restore Set" would do, e.g. "Loads Deck B • Deck A keeps playing • Queue of 3 songs". */
export function restoreOfferDetail(session: RecoverableSession, now: PageNow): string {
  const steps = deckRestoreSteps(session.decks, now.decks);
  const decksWith = (step: DeckRestoreStep) => steps.flatMap((s, deck) => (s === step ? [deck] : []));
  const loads = decksWith("load");
  const playing = decksWith("keeps-playing");
  const parts = [loads.length > 0 ? `Loads ${decksText(loads)}` : "Leaves the decks as they are"];
  if (playing.length > 0) parts.push(`${decksText(playing)} keep${playing.length > 1 ? "" : "s"} playing untouched`);
  const songs = queueToRestore(session, now)?.length ?? 0;
  if (songs > 0) parts.push(`Queue of ${songs} song${songs === 1 ? "" : "s"}`);
  return parts.join(" • ");
}

type SavedSet = Required<Omit<RecoverableSession, "savedAtUnix" | "wasCleanExit" | "playedTrackIds">>;

const isSavedDeck = shaped<{ trackId: number; playheadFrame: number }>({ trackId: isNumber, playheadFrame: isNumber });

/** A payload as checkpointPayload writes it, whole. */
const isSavedSet = shaped<SavedSet>({
  layout: isText,
  crossfaderPos: isNumber,
  autoplayCursor: isNumber,
  activePlaylistName: nullable(isText),
  automixQueueTrackIds: listOf(isNumber),
  decks: (value) => Array.isArray(value) && value.length === 4 && value.every(nullable((deck) => isSavedDeck(deck))),
});

/**
 * The payload text read whole, or null when it is not one. The played marks are read on their
 * own: a checkpoint of an older page has none, and a mark list that is not whole counts as none.
 */
function savedSetOf(text: string): (SavedSet & { playedTrackIds: number[] }) | null {
  try {
    const payload: unknown = JSON.parse(text);
    if (!isSavedSet(payload)) return null;
    const marks: unknown = (payload as { playedTrackIds?: unknown }).playedTrackIds;
    return { ...payload, playedTrackIds: isTrackIdList(marks) ? (marks as number[]) : [] };
  } catch {
    return null;
  }
}

/**
 * The checkpoint row's payload offered for restore, or null when it holds nothing to restore, is
 * the running program's own set (a reloaded or closed tab is no stop, and its set is still
 * playing), or is not a whole row and payload as the page writes them.
 */
export function recoverableFromCheckpoint(row: unknown): RecoverableSession | null {
  if (!isSessionCheckpoint(row) || row.saved_this_run === true) return null;
  const saved = savedSetOf(row.payload_json);
  if (saved === null) return null;
  if (!saved.decks.some((deck) => deck !== null) && saved.automixQueueTrackIds.length === 0) return null;
  return { ...saved, savedAtUnix: row.updated_at_unix, wasCleanExit: row.was_clean_exit };
}
