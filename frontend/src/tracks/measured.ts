// A track's tempo and key as far as someone measured them. By the library's own rule a row holds
// an analysis when its beat grid has anchors and its length is above 0: until then its tempo and
// key are a quick import's placeholders (120 BPM, 8A) or the zeros of an analysis that failed,
// nobody's measure. Every list, deck and editor shows those as a dash and never saves them. Pure;
// page's script thread.
import type { TrackRecord } from "../backend/records";
import { shiftedCamelot } from "../common/musicalKey";

type Measurable = Pick<TrackRecord, "grid_anchors_json" | "duration_sec">;

function holdsAnalysis(track: Measurable): boolean {
  return track.grid_anchors_json !== "" && track.grid_anchors_json !== "[]" && track.duration_sec > 0;
}

/** The tempo in BPM, or null when nobody measured one. */
export function measuredBpm(track: Measurable & Pick<TrackRecord, "bpm">): number | null {
  return holdsAnalysis(track) && Number.isFinite(track.bpm) && track.bpm > 0 ? track.bpm : null;
}

/** The Camelot key, or "" when nobody measured one. */
export function measuredKey(track: Measurable & Pick<TrackRecord, "camelot_key">): string {
  return holdsAnalysis(track) ? track.camelot_key : "";
}

/**
 * The key a deck holding the track sounds in: the measured key moved by the deck's key shift, or
 * "" when nobody measured one. Every screen that shows a deck's key reads it here.
 */
export function playedKey(track: Measurable & Pick<TrackRecord, "camelot_key">, keyShift: number): string {
  const key = measuredKey(track);
  return key === "" ? "" : shiftedCamelot(key, keyShift);
}

/** "128.0", or the dash of a tempo nobody measured. */
export function bpmText(track: Measurable & Pick<TrackRecord, "bpm">, dash = "—"): string {
  return measuredBpm(track)?.toFixed(1) ?? dash;
}

/** "8A", or the dash of a key nobody measured. */
export function keyText(track: Measurable & Pick<TrackRecord, "camelot_key">, dash = "—"): string {
  return measuredKey(track) || dash;
}
