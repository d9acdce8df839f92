// Which queue row autoplay loads next, and where the cursor goes after it: rows whose files are
// missing are skipped; without looping the queue ends at its last row. Pure; page's script thread.

export interface QueueRow {
  missing_on_disk?: boolean;
}

/** The row taken (null for none) and the cursor to store (unchanged when every row is missing). */
export interface NextSong {
  index: number | null;
  cursor: number;
}

export function nextQueueSong(queue: readonly QueueRow[], cursor: number, loop: boolean): NextSong {
  const n = queue.length;
  if (n === 0) return { index: null, cursor };
  // A cursor is a row index; anything else (negative, fractional) reads as the nearest row at or after 0.
  let position = Number.isFinite(cursor) ? Math.max(0, Math.trunc(cursor)) : 0;
  for (let tried = 0; tried < n; tried++) {
    if (position >= n && !loop) return { index: null, cursor: n };
    const row = position % n;
    position = row + 1 < n ? row + 1 : loop ? 0 : n;
    if (!queue[row]!.missing_on_disk) return { index: row, cursor: position };
  }
  return { index: null, cursor };
}
