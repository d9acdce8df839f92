// The session checkpoint's content: what is saved every 3 s and when the page unloads, and when.
// Pure over the store's state and live telemetry; page script thread.
import type { TrackRecord } from "../backend/records";
import type { TelemetrySnapshot } from "../decode/telemetry";

export interface CheckpointSource {
  layout: string;
  crossfaderPos: number;
  autoplayCursor: number;
  activePlaylistName: string | null;
  automixQueue: readonly Pick<TrackRecord, "id">[];
  /** The autoplay queue's played marks, by track id. */
  playedTrackIds: Readonly<Record<number, true>>;
  loadedTracks: readonly (Pick<TrackRecord, "id"> | null)[];
  /** A stored checkpoint offered for restore: it is not overwritten while the offer stands. */
  recoverableSession?: unknown;
  /** Start-up, run again at every connect, has taken the decks' truth from the program. */
  startupProgress?: { ready: boolean };
}

/**
 * Saved only while a deck holds a track or the queue is not empty, and never over a checkpoint
 * that is still offered for restore (a reload would otherwise replace the set it offers within
 * 3 s), nor before start-up is done: a page reconnecting to a restarted program still shows the
 * old decks until then, and would mark the set the program left cleanly as lost.
 */
export function checkpointWanted(state: CheckpointSource): boolean {
  if (state.recoverableSession != null || state.startupProgress?.ready === false) return false;
  return state.loadedTracks.some((track) => track !== null) || state.automixQueue.length > 0;
}

/** The payload text, its keys in a fixed order. */
export function checkpointPayload(state: CheckpointSource, live: Pick<TelemetrySnapshot, "decks">): string {
  const decks = [0, 1, 2, 3].map((deck) => {
    const track = state.loadedTracks[deck] ?? null;
    if (!track || !(track.id > 0)) return null;
    const frame = live.decks[deck]?.playheadFrame;
    return { trackId: track.id, playheadFrame: typeof frame === "number" && Number.isFinite(frame) ? frame : 0 };
  });
  return JSON.stringify({
    layout: state.layout,
    crossfaderPos: state.crossfaderPos,
    autoplayCursor: state.autoplayCursor,
    activePlaylistName: state.activePlaylistName,
    automixQueueTrackIds: state.automixQueue.map((track) => track.id).filter((id) => id > 0),
    decks,
    playedTrackIds: Object.keys(state.playedTrackIds).map(Number),
  });
}
