// How the program's notices and the recording's refusals read in a toast: one or two short
// sentences, the recording named by its file alone so the toast stays within the window.
// Pure; page script thread.
import type { ProgramNotice } from "../backend/programNotices";

/** "m:ss", or "h:mm:ss" from an hour on, as a recording's length reads on a clock. */
export function clockText(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const pad = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  return h > 0 ? `${h}:${pad(m)}:${pad(whole % 60)}` : `${m}:${pad(whole % 60)}`;
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The toast of a notice; the first word says what happened. */
export function programNoticeText(notice: ProgramNotice): string {
  switch (notice.kind) {
    case "recording-held":
      return notice.written
        ? `Disk has room again: the held audio was written to ${fileName(notice.path)}.`
        : `Disk full: holding the recording in memory, ${Math.max(0, Math.floor(notice.secondsLeft))} s left`;
    case "recording-stopped":
      return `Recording stopped: ${notice.reason}. Kept ${clockText(notice.keptSeconds)} in ${fileName(notice.path)}.`;
    case "stem-cache-skipped":
      return `Stem cache skipped: ${notice.reason}. Stems play from memory.`;
    case "analysis-failed":
      return `Analysis failed: ${notice.reason}${notice.retriedWhenRoom ? ". It runs again once the disk has room." : ""}`;
    case "analyses-failed": {
      const again = "run again once the disk has room";
      if (notice.forRoom >= notice.count) return `Analysis failed for ${notice.count} tracks: the disk is full. They ${again}.`;
      const some = notice.forRoom > 0 ? ` (${notice.forRoom} for lack of room: they ${again})` : "";
      return `Analysis failed for ${notice.count} tracks${some}. The last: ${notice.reason}`;
    }
  }
}

/**
 * The answer of a recording's start or stop ("Recording started: {path}", "Saved mix recording:
 * {path}") with its path cut to the recordings folder and the file, "…/recordings/{file}", so the
 * toast keeps to one line; the toast's tooltip holds the whole path. Any other text as it is.
 */
export function recordingStatusText(status: string): string {
  const match = /^(Recording started|Saved mix recording): (\/(?:[^/]*\/)*?)([^/]+\/)([^/]+)$/.exec(status);
  return match ? `${match[1]}: …/${match[3]}${match[4]}` : status;
}

/** A start or stop the program refused, in its own words (a stop's own sentence names the file). */
export function recordingRefusalText(starting: boolean, message: string): string {
  if (starting) return `Recording could not start: ${message}`;
  return message.startsWith("The mix recording ") ? message : `Recording could not stop: ${message}`;
}
