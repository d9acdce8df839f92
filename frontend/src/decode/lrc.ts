// LRC lyrics: the parser that turns a lyrics file's text into timed lines, and the rule every
// lyrics display uses to pick the line being sung. Pure; used on the page's script thread.

export interface LrcLine {
  timeSec: number;
  text: string;
}

// The whole line: minutes, seconds with an optional fraction, then the text. Only the first tag
// is read, so "[00:05][00:09]Hi" keeps "[00:09]Hi" as its text.
const TIMED_LINE = /^\[(\d+):(\d+(?:\.\d+)?)\](.*)$/;

/** The timed lines of an LRC text in file order; tags and untimed lines are dropped. */
export function parseLrc(text: string): LrcLine[] {
  const lines: LrcLine[] = [];
  for (const line of text.split(/\r?\n/)) {
    const match = TIMED_LINE.exec(line);
    if (match === null) continue;
    const [, minutes, seconds, rest] = match;
    lines.push({ timeSec: Number(minutes) * 60 + Number(seconds), text: (rest ?? "").trim() });
  }
  return lines;
}

/**
 * The index of the line current at `timeSec`: the last line in list order whose time has come
 * (lines are not sorted, so an earlier-timed line later in the file wins); -1 when none has.
 */
export function currentLrcLineIndex(lines: readonly LrcLine[], timeSec: number): number {
  for (let i = lines.length - 1; i >= 0; i--) {
    if (lines[i]!.timeSec <= timeSec) return i;
  }
  return -1;
}
