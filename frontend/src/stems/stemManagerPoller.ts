// The model manager's reads while its dialog is open: one refresh at once, then one per tick.
// A tick that finds a refresh still in flight is skipped, so answers arrive in the order they were
// asked and an older status never lands after a newer one; a refresh asked for after an action
// runs as soon as the one in flight ends. Once stopped nothing more is sent. Page script thread.

export const STEM_MANAGER_POLL_MS = 650;

export interface StemManagerPoller {
  /** A refresh after an action: now, or right after the one in flight. */
  refreshSoon(): void;
  stop(): void;
}

export function startStemManagerPoller(refresh: () => Promise<void>, intervalMs = STEM_MANAGER_POLL_MS): StemManagerPoller {
  let stopped = false;
  let inFlight = false;
  let wanted = false;

  const run = () => {
    if (stopped) return;
    if (inFlight) return;
    inFlight = true;
    wanted = false;
    refresh()
      .catch(() => {
        // A failed read leaves the previous values shown; the next tick tries again.
      })
      .finally(() => {
        inFlight = false;
        if (wanted) run();
      });
  };

  run();
  const timer = setInterval(run, intervalMs);
  return {
    refreshSoon: () => {
      wanted = true;
      run();
    },
    stop: () => {
      stopped = true;
      clearInterval(timer);
    },
  };
}
