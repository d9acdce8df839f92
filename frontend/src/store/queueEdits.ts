// Edits of the autoplay queue and how each moves the cursor. The cursor names the row to load
// next, so every edit keeps it on the same song when rows move around it; a cursor equal to the
// queue's length means nothing is left. Pure; the store applies the results.

export interface QueueState<Row> {
  queue: Row[];
  cursor: number;
}

export function insertRows<Row>(state: QueueState<Row>, rows: readonly Row[], index: number): QueueState<Row> {
  if (rows.length === 0) return state;
  const at = Math.min(Math.max(0, Math.trunc(index)), state.queue.length);
  const queue = [...state.queue.slice(0, at), ...rows, ...state.queue.slice(at)];
  return { queue, cursor: at <= state.cursor ? state.cursor + rows.length : state.cursor };
}

export function removeRow<Row>(state: QueueState<Row>, index: number): QueueState<Row> {
  if (!Number.isInteger(index) || index < 0 || index >= state.queue.length) return state;
  const queue = state.queue.filter((_, row) => row !== index);
  const cursor = index < state.cursor ? Math.max(0, state.cursor - 1) : Math.min(state.cursor, queue.length);
  return { queue, cursor };
}

export function moveRow<Row>(state: QueueState<Row>, from: number, to: number): QueueState<Row> {
  const length = state.queue.length;
  const inside = (i: number) => Number.isInteger(i) && i >= 0 && i < length;
  if (!inside(from) || !inside(to) || from === to) return state;
  const queue = [...state.queue];
  const [row] = queue.splice(from, 1);
  queue.splice(to, 0, row as Row);
  let cursor = state.cursor;
  if (cursor < length) {
    if (from === cursor) cursor = to;
    else if (from < cursor && cursor <= to) cursor -= 1;
    else if (to <= cursor && cursor < from) cursor += 1;
  }
  return { queue, cursor };
}

/**
 * Where `moveUnderNext` puts row `index`: right under the song that plays next, or null when the
 * queue has fewer than two rows, the index is outside it, or the row already is that song.
 */
export function underNextTarget(length: number, cursor: number, index: number): number | null {
  if (length < 2 || !Number.isInteger(index) || index < 0 || index >= length) return null;
  const next = Number.isFinite(cursor) ? Math.max(0, Math.trunc(cursor)) % length : 0;
  if (index === next) return null;
  return index < next ? next : next + 1;
}
