// Texts of the shared track-list cells (library browser and autoplay queue) and the primary column
// that carries a row's badges. Pure; page's script thread.
import type { TrackRecord } from "../backend/records";
import { fileNameOfPath, type TrackColumnKey } from "../tracks/columns";

/** Whole seconds as m:ss (negative as 0). */
export function minutesSeconds(sec: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(sec) ? sec : 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** The column that holds a row's badges: title, else file name, else the first visible one. */
export function primaryColumn(columns: readonly TrackColumnKey[]): TrackColumnKey | undefined {
  if (columns.includes("title")) return "title";
  if (columns.includes("fileName")) return "fileName";
  return columns[0];
}

/** A tempo with one decimal, or a dash where none was measured: a track without a beat, or a file that never decoded. */
export function tempoText(bpm: number): string {
  return bpm > 0 ? bpm.toFixed(1) : "—";
}

/** A Camelot key, or a dash where none was measured: a track without pitched content. */
export function keyText(camelotKey: string): string {
  return camelotKey || "—";
}

export function libraryCellText(track: TrackRecord, key: TrackColumnKey): string {
  switch (key) {
    case "title":
      return track.title;
    case "fileName":
      return fileNameOfPath(track.file_path) || "—";
    case "artist":
      return track.artist;
    case "album":
      return track.album || "—";
    case "genre":
      return track.genre;
    // Nothing measured (no beat, no pitched content, a file that never decoded): a dash, not a 0.
    case "bpm":
      return tempoText(track.bpm);
    case "key":
      return keyText(track.camelot_key);
    case "duration":
      return track.duration_sec > 0 ? minutesSeconds(track.duration_sec) : "—";
  }
}
