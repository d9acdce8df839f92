// How often the page hands a display setting to the program, which rewrites its whole file (and
// syncs it to disk) for each: a slider dragged or a folder typed changes the value at every step,
// but only the value it settles on needs keeping. Each key is sent at once when it has not been
// sent for a while, then at most once per interval while it keeps changing, and once more with
// its last value after it settles. Page's script thread.

export const DISPLAY_SETTING_INTERVAL_MS = 500;

type Send = (key: string, value: string | null) => void;

interface KeyWrites {
  timer: ReturnType<typeof setTimeout>;
  /** The newest value not sent yet, when there is one (null is a value: the key is forgotten). */
  waiting?: { value: string | null };
}

export interface DisplaySettingWrites {
  /** Sends `value` now, or once the key's interval has passed if it was sent within it. */
  write(key: string, value: string | null): void;
  /** Sends `value` now, in place of whatever waits for the key (a forgotten key must not come back). */
  writeNow(key: string, value: string | null): void;
  /** Sends every value still waiting, now: the page is going away. */
  flush(): void;
}

export function createDisplaySettingWrites(send: Send, intervalMs = DISPLAY_SETTING_INTERVAL_MS): DisplaySettingWrites {
  const keys = new Map<string, KeyWrites>();

  // The key was just sent: what changes it within the interval waits for the interval's end.
  function sent(key: string): void {
    const entry: KeyWrites = {
      timer: setTimeout(() => {
        keys.delete(key);
        if (entry.waiting !== undefined) sendNow(key, entry.waiting.value);
      }, intervalMs),
    };
    keys.set(key, entry);
  }

  function sendNow(key: string, value: string | null): void {
    send(key, value);
    sent(key);
  }

  return {
    write(key, value) {
      const entry = keys.get(key);
      if (entry === undefined) sendNow(key, value);
      else entry.waiting = { value };
    },
    writeNow(key, value) {
      clearTimeout(keys.get(key)?.timer);
      keys.delete(key);
      sendNow(key, value);
    },
    flush() {
      for (const [key, entry] of [...keys]) {
        clearTimeout(entry.timer);
        keys.delete(key);
        if (entry.waiting !== undefined) send(key, entry.waiting.value);
      }
    },
  };
}
