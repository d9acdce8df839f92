// Autoplay as this program's page keeps it in local storage: the queue with its cursor and its
// played marks, and the running state (on or off, the fade in progress, the load in flight, the fade settings). A page
// that opens reads it back; every tab writes its changes and takes those of the others, so all
// tabs show one queue. Local storage belongs to the page's origin, which is new at every run of the
// program, so each run keeps its own. A kept text is read whole or not at all. Pure over texts and
// store fields; page's script thread.
import { isFlag, isNumber, isObject, isText, isTrackIdList, isTrackRecord, listOf, nullable, shaped } from "../backend/recordChecks";
import type { TrackRecord } from "../backend/records";
import type { AppStateFields, AutoplayFade, AutoplayPendingLoad } from "../store/appStoreTypes";

export const KeptKeys = {
  QUEUE: "quorvane.autoplay.queue",
  RUN: "quorvane.autoplay.run",
} as const;

/** The store fields each record holds. */
export const QUEUE_FIELDS = ["automixQueue", "autoplayCursor", "activePlaylistName", "playedTrackIds"] as const;
export const RUN_FIELDS = [
  "automixActive",
  "autoplayFade",
  "autoplayPendingLoad",
  "autoplayDeckTrackIds",
  "autoplayManualFadeRequest",
  "autoplayFadeOutBeforeEndSec",
  "autoplayLoopPlaylist",
  "autoplaySmartTrim",
  "autoplayCurveBefore",
] as const;

type QueueFields = Pick<AppStateFields, (typeof QUEUE_FIELDS)[number]>;
type RunFields = Pick<AppStateFields, (typeof RUN_FIELDS)[number]>;

// The texts are built in one fixed key order, so a record taken from another tab and written back
// gives the very same text, and storage never echoes it.
export function queueText(state: QueueFields): string {
  return JSON.stringify({
    name: state.activePlaylistName,
    cursor: state.autoplayCursor,
    rows: state.automixQueue.map(keptRow),
    // Ascending, as the record's keys run: the same marks give the same text.
    played: Object.keys(state.playedTrackIds).map(Number),
  });
}

/**
 * A queue row without what only a deck uses (phrases, cues: kilobytes for an analysed track), so
 * that a queue of thousands fits the origin's storage. A deck loads its track from the program by
 * id, and the library's next update brings the rows' full records back. The grid (one anchor)
 * stays: it says the row's tempo and key were measured.
 */
function keptRow(row: TrackRecord): TrackRecord {
  return { ...row, phrases_json: "[]", cues: [] };
}

export function runText(state: RunFields): string {
  return JSON.stringify({
    running: state.automixActive,
    fade: state.autoplayFade,
    pendingLoad: state.autoplayPendingLoad,
    deckTrackIds: state.autoplayDeckTrackIds,
    manualFadeRequests: state.autoplayManualFadeRequest,
    fadeBeforeEndSec: state.autoplayFadeOutBeforeEndSec,
    loop: state.autoplayLoopPlaylist,
    smartTrim: state.autoplaySmartTrim,
    curveBefore: state.autoplayCurveBefore,
  });
}

const isDeck = (value: unknown): value is 0 | 1 => value === 0 || value === 1;

function parsed(text: string | null): Record<string, unknown> | null {
  if (text === null || text === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

const isQueueRecord = shaped<{ name: string | null; cursor: number; rows: TrackRecord[] }>({
  name: nullable(isText),
  cursor: isNumber,
  rows: listOf((row) => isTrackRecord(row)),
});

/**
 * The queue fields of a kept text, or null when it is absent or not a whole queue record. The
 * played marks are read on their own: a mark list that is not whole (or one an older page never
 * wrote) counts as no marks, and the queue stays.
 */
export function readQueue(text: string | null): QueueFields | null {
  const record = parsed(text);
  if (!isQueueRecord(record)) return null;
  const rows = record.rows;
  const marks: unknown = (record as { played?: unknown }).played;
  const played: Record<number, true> = {};
  if (isTrackIdList(marks)) for (const id of marks as number[]) played[id] = true;
  return {
    automixQueue: rows,
    autoplayCursor: Math.min(Math.max(0, Math.trunc(record.cursor)), rows.length),
    activePlaylistName: record.name,
    playedTrackIds: played,
  };
}

const isFade = (value: unknown): value is AutoplayFade =>
  isObject(value) &&
  isDeck(value.from) &&
  isDeck(value.to) &&
  value.from !== value.to &&
  isNumber(value.startPos) &&
  isNumber(value.startedAtMs) &&
  isNumber(value.durationMs);

const isPendingLoad = shaped<AutoplayPendingLoad>({ deck: isDeck, trackId: isNumber });

const isRunRecord = shaped<{
  running: boolean;
  fade: AutoplayFade | null;
  pendingLoad: AutoplayPendingLoad | null;
  deckTrackIds: (number | null)[];
  manualFadeRequests: number;
  fadeBeforeEndSec: number;
  loop: boolean;
  smartTrim: boolean;
}>({
  running: isFlag,
  fade: nullable(isFade),
  pendingLoad: nullable((value) => isPendingLoad(value)),
  deckTrackIds: (value) => listOf(nullable(isNumber), 2)(value) && (value as unknown[]).length === 2,
  manualFadeRequests: isNumber,
  fadeBeforeEndSec: isNumber,
  loop: isFlag,
  smartTrim: isFlag,
});

const keptCurve = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : null;

/** The running fields of a kept text, or null when it is absent or not a whole running record. */
export function readRun(text: string | null): RunFields | null {
  const record = parsed(text);
  if (!isRunRecord(record)) return null;
  const fade = record.fade === null ? null : { ...record.fade, startPos: Math.min(1, Math.max(-1, record.fade.startPos)), durationMs: Math.max(0, record.fade.durationMs) };
  return {
    automixActive: record.running,
    autoplayFade: fade,
    autoplayPendingLoad: record.pendingLoad,
    autoplayDeckTrackIds: record.deckTrackIds,
    autoplayManualFadeRequest: record.manualFadeRequests,
    autoplayFadeOutBeforeEndSec: Math.min(60, Math.max(1, record.fadeBeforeEndSec)),
    autoplayLoopPlaylist: record.loop,
    autoplaySmartTrim: record.smartTrim,
    // Optional: an older page kept none.
    autoplayCurveBefore: keptCurve((record as { curveBefore?: unknown }).curveBefore),
  };
}

/**
 * What the driving tab takes from another tab's running record: a stop, a "Fade Next Now" and the
 * fade settings. The fade, the load in flight and the decks' songs are its own to say (the other
 * tab's copy may be a moment old), and only a start in a tab turns autoplay on, in that tab.
 */
export function fromOtherTab(fields: Partial<RunFields>): Partial<RunFields> {
  const taken: Partial<RunFields> = {};
  if (fields.automixActive === false) taken.automixActive = false;
  if (fields.autoplayManualFadeRequest !== undefined) taken.autoplayManualFadeRequest = fields.autoplayManualFadeRequest;
  if (fields.autoplayFadeOutBeforeEndSec !== undefined) taken.autoplayFadeOutBeforeEndSec = fields.autoplayFadeOutBeforeEndSec;
  if (fields.autoplayLoopPlaylist !== undefined) taken.autoplayLoopPlaylist = fields.autoplayLoopPlaylist;
  if (fields.autoplaySmartTrim !== undefined) taken.autoplaySmartTrim = fields.autoplaySmartTrim;
  return taken;
}
