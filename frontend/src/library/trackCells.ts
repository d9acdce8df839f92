// Texts of the shared track-list cells (library browser and autoplay queue) and the primary column
// that carries a row's badges. Pure; page's script thread.
import type { TrackRecord } from "../backend/records";
import { fileNameOfPath, type TrackColumnKey } from "../tracks/columns";
import { bpmText, measuredKey } from "../tracks/measured";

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
    // A tempo or key nobody measured (a track still waiting for its analysis, or one whose
    // analysis failed) is a dash, as is a length measured from nothing.
    case "bpm":
      return bpmText(track);
    case "key":
      return measuredKey(track);
    case "duration":
      return track.duration_sec > 0 ? minutesSeconds(track.duration_sec) : "—";
  }
}
