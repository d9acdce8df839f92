// Passes on values at most once per interval and never loses the last one: a value that comes
// inside the interval waits, replaced by any newer one, and is passed on when the interval ends,
// so the receiver ends on the newest value even when none follows (telemetry stops coming once
// nothing on screen changes). Page script thread.

export interface NewestEvery<T> {
  (value: T): void;
  /** Drops a value still waiting. */
  stop(): void;
}

export function newestEvery<T>(intervalMs: number, apply: (value: T) => void, now: () => number = () => performance.now()): NewestEvery<T> {
  let lastApplied = -Infinity;
  let waiting: { value: T } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const applyNow = (value: T) => {
    lastApplied = now();
    apply(value);
  };
  const flush = () => {
    timer = null;
    const held = waiting;
    waiting = null;
    if (held !== null) applyNow(held.value);
  };
  const offer = ((value: T) => {
    const wait = lastApplied + intervalMs - now();
    if (wait <= 0 && timer === null) return applyNow(value);
    waiting = { value };
    timer ??= setTimeout(flush, Math.max(0, wait));
  }) as NewestEvery<T>;
  offer.stop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    waiting = null;
  };
  return offer;
}
