// Autoplay as this program's page keeps it in local storage: the queue with its cursor, and the
// running state (on or off, the fade in progress, the load in flight, the fade settings). A page
// that opens reads it back; every tab writes its changes and takes those of the others, so all
// tabs show one queue. Local storage belongs to the page's origin, the program's fixed loopback
// port, so each program keeps its own. Pure over texts and store fields; page's script thread.
import type { TrackRecord } from "../backend/records";
import type { AppStateFields, AutoplayFade, AutoplayPendingLoad } from "../store/appStoreTypes";

export const KeptKeys = {
  QUEUE: "quorvane.autoplay.queue",
  RUN: "quorvane.autoplay.run",
} as const;

/** The store fields each record holds. */
export const QUEUE_FIELDS = ["automixQueue", "autoplayCursor", "activePlaylistName"] as const;
export const RUN_FIELDS = [
  "automixActive",
  "autoplayFade",
  "autoplayPendingLoad",
  "autoplayDeckTrackIds",
  "autoplayManualFadeRequest",
  "autoplayFadeOutBeforeEndSec",
  "autoplayLoopPlaylist",
  "autoplaySmartTrim",
] as const;

type QueueFields = Pick<AppStateFields, (typeof QUEUE_FIELDS)[number]>;
type RunFields = Pick<AppStateFields, (typeof RUN_FIELDS)[number]>;

// The texts are built in one fixed key order, so a record taken from another tab and written back
// gives the very same text, and storage never echoes it.
export function queueText(state: QueueFields): string {
  return JSON.stringify({ name: state.activePlaylistName, cursor: state.autoplayCursor, rows: state.automixQueue.map(keptRow) });
}

/**
 * A queue row without what only a deck uses (grid, phrases, cues: kilobytes for an analysed
 * track), so that a queue of thousands fits the origin's storage. A deck loads its track from the
 * program by id, and the library's next update brings the rows' full records back.
 */
function keptRow(row: TrackRecord): TrackRecord {
  return { ...row, grid_anchors_json: "[]", phrases_json: "[]", cues: [] };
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
  });
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isDeck = (value: unknown): value is 0 | 1 => value === 0 || value === 1;

function parsed(text: string | null): Record<string, unknown> | null {
  if (text === null || text === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

function isTrackRow(value: unknown): value is TrackRecord {
  return isRecord(value) && isNumber(value.id) && typeof value.title === "string" && typeof value.file_path === "string";
}

/** The queue fields of a kept text, or null when it is absent or not a queue. */
export function readQueue(text: string | null): QueueFields | null {
  const record = parsed(text);
  if (record === null || !Array.isArray(record.rows) || !record.rows.every(isTrackRow)) return null;
  const rows = record.rows;
  const cursor = isNumber(record.cursor) ? Math.min(Math.max(0, Math.trunc(record.cursor)), rows.length) : 0;
  return { automixQueue: rows, autoplayCursor: cursor, activePlaylistName: typeof record.name === "string" ? record.name : null };
}

function readFade(value: unknown): AutoplayFade | null {
  if (!isRecord(value) || !isDeck(value.from) || !isDeck(value.to) || value.from === value.to) return null;
  const { startPos, startedAtMs, durationMs } = value;
  if (!isNumber(startPos) || !isNumber(startedAtMs) || !isNumber(durationMs)) return null;
  return { from: value.from, to: value.to, startPos: Math.min(1, Math.max(-1, startPos)), startedAtMs, durationMs: Math.max(0, durationMs) };
}

function readPendingLoad(value: unknown): AutoplayPendingLoad | null {
  return isRecord(value) && isDeck(value.deck) && isNumber(value.trackId) ? { deck: value.deck, trackId: value.trackId } : null;
}

/** The running fields of a kept text that hold a valid value; anything else is left out. */
export function readRun(text: string | null): Partial<RunFields> | null {
  const record = parsed(text);
  if (record === null) return null;
  const fields: Partial<RunFields> = {
    autoplayFade: readFade(record.fade),
    autoplayPendingLoad: readPendingLoad(record.pendingLoad),
  };
  if (typeof record.running === "boolean") fields.automixActive = record.running;
  const ids = record.deckTrackIds;
  if (Array.isArray(ids) && ids.length === 2 && ids.every((id) => id === null || isNumber(id))) {
    fields.autoplayDeckTrackIds = ids as (number | null)[];
  }
  if (isNumber(record.manualFadeRequests)) fields.autoplayManualFadeRequest = record.manualFadeRequests;
  if (isNumber(record.fadeBeforeEndSec)) fields.autoplayFadeOutBeforeEndSec = Math.min(60, Math.max(1, record.fadeBeforeEndSec));
  if (typeof record.loop === "boolean") fields.autoplayLoopPlaylist = record.loop;
  if (typeof record.smartTrim === "boolean") fields.autoplaySmartTrim = record.smartTrim;
  return fields;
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
