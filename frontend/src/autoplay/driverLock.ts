// The one Web Lock that says which tab of this program's page drives autoplay. The browser frees
// it when the holding page goes (closed, reloaded, crashed), which hands autoplay to a tab that
// waits for it; a start takes it first, so two tabs can never both drive. A page that stalls keeps
// its lock: once the program has given the drive to another page, that page steals it, and the
// stalled page, when it runs again, finds it gone. Page's script thread.

export const AUTOPLAY_LOCK_NAME = "quorvane.autoplay.driver";

/** The part of the browser's LockManager used here. */
export interface LockRequester {
  request(name: string, options: { ifAvailable?: boolean; steal?: boolean; signal?: AbortSignal }, callback: (lock: unknown) => Promise<void> | void): Promise<unknown>;
}

export interface DriverLock {
  /** Whether this page holds the lock. */
  held(): boolean;
  /** Takes the lock when it is free (or already ours); answers whether this page holds it. */
  take(): Promise<boolean>;
  /** Waits until the lock is this page's; false when `signal` gave up first. */
  waitFor(signal: AbortSignal): Promise<boolean>;
  /** Takes the lock from whichever page holds it (the program gave this page the drive). */
  steal(): Promise<boolean>;
  /** A start in progress: the lock is not given up, even while autoplay is not yet on. */
  pin(): void;
  unpin(): void;
  pinned(): boolean;
  release(): void;
}

/**
 * A lock over `locks` (the page's navigator.locks). Without one (an old engine, a test's jsdom)
 * every page counts as holding it: a lone page drives as it always did.
 */
export function createDriverLock(locks: LockRequester | undefined): DriverLock {
  let free: (() => void) | null = null;
  let pins = 0;
  let asking: Promise<boolean> | null = null;

  function ask(options: { ifAvailable?: boolean; steal?: boolean; signal?: AbortSignal }): Promise<boolean> {
    if (free !== null) return Promise.resolve(true);
    if (locks === undefined) {
      free = () => undefined;
      return Promise.resolve(true);
    }
    return new Promise<boolean>((resolve) => {
      const mine: { done: (() => void) | null } = { done: null };
      locks
        .request(AUTOPLAY_LOCK_NAME, options, (lock) => {
          if (lock === null) {
            resolve(false);
            return;
          }
          // Held for as long as this promise is pending.
          return new Promise<void>((done) => {
            mine.done = done;
            free = done;
            resolve(true);
          });
        })
        .catch(() => {
          // Stolen by a page the program gave the drive to: this page holds it no more.
          if (mine.done !== null && free === mine.done) free = null;
          resolve(false);
        });
    });
  }

  return {
    held: () => free !== null,
    take() {
      // One request at a time: a second caller shares the answer to the first.
      asking ??= ask({ ifAvailable: true }).finally(() => {
        asking = null;
      });
      return asking;
    },
    waitFor: (signal) => ask({ signal }),
    steal: () => ask({ steal: true }),
    pin: () => {
      pins++;
    },
    unpin: () => {
      pins = Math.max(0, pins - 1);
    },
    pinned: () => pins > 0,
    release() {
      const done = free;
      free = null;
      done?.();
    },
  };
}

function pageLocks(): LockRequester | undefined {
  const locks = (globalThis.navigator as { locks?: LockRequester } | undefined)?.locks;
  return locks ?? undefined;
}

/** This page's lock: the session actions take it to start, the autoplay host waits for it. */
export const pageDriverLock = createDriverLock(pageLocks());
