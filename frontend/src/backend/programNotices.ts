// The program's notices of things that went wrong without a command to answer them: a recording
// whose disk refuses it (held in memory, then written or stopped), a stem cache that was not
// written, a background analysis that failed (or several, counted in one notice). Each event's payload is checked whole; one that does not fit is dropped.
// Pure; page script thread.

export const ProgramNoticeEvents = {
  RECORDING_STOPPED: "quorvane://recording-stopped",
  RECORDING_DISK_FULL: "quorvane://recording-disk-full",
  STEM_CACHE_SKIPPED: "quorvane://stem-cache-skipped",
  ANALYSIS_FAILED: "quorvane://analysis-failed",
  ANALYSES_FAILED: "quorvane://analyses-failed",
} as const;

export type ProgramNotice =
  | { kind: "recording-stopped"; path: string; reason: string; keptSeconds: number }
  | { kind: "recording-held"; path: string; secondsLeft: number; written: boolean }
  | { kind: "stem-cache-skipped"; trackId: number; reason: string }
  | { kind: "analysis-failed"; trackId: number; path: string; reason: string; retriedWhenRoom: boolean }
  | { kind: "analyses-failed"; count: number; forRoom: number; reason: string };

type Fields = Record<string, unknown>;

const text = (fields: Fields, key: string) => (typeof fields[key] === "string" ? (fields[key] as string) : null);
const finite = (fields: Fields, key: string) =>
  typeof fields[key] === "number" && Number.isFinite(fields[key]) ? (fields[key] as number) : null;

/** The notice an event carries, or null when its payload is not one. */
export function programNoticeOf(event: string, payload: unknown): ProgramNotice | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const fields = payload as Fields;
  if (event === ProgramNoticeEvents.RECORDING_DISK_FULL) {
    const path = text(fields, "path");
    const secondsLeft = finite(fields, "seconds_left");
    const written = fields.written;
    if (path === null || secondsLeft === null || typeof written !== "boolean") return null;
    return { kind: "recording-held", path, secondsLeft, written };
  }
  const reason = text(fields, "reason");
  if (reason === null) return null;
  if (event === ProgramNoticeEvents.RECORDING_STOPPED) {
    const path = text(fields, "path");
    const keptSeconds = finite(fields, "kept_seconds");
    return path === null || keptSeconds === null ? null : { kind: "recording-stopped", path, reason, keptSeconds };
  }
  if (event === ProgramNoticeEvents.ANALYSES_FAILED) {
    const count = finite(fields, "count");
    const forRoom = finite(fields, "for_room");
    return count === null || forRoom === null ? null : { kind: "analyses-failed", count, forRoom, reason };
  }
  const trackId = finite(fields, "track_id");
  if (trackId === null) return null;
  if (event === ProgramNoticeEvents.STEM_CACHE_SKIPPED) return { kind: "stem-cache-skipped", trackId, reason };
  if (event === ProgramNoticeEvents.ANALYSIS_FAILED) {
    const path = text(fields, "path");
    return path === null ? null : { kind: "analysis-failed", trackId, path, reason, retriedWhenRoom: fields.retried_when_room === true };
  }
  return null;
}
