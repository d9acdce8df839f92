// Optional timing of the waveform views' drawing, for the benchmark: off unless the page was
// opened with window.__QUORVANE_DRAW_TIMING__ set to true before its script ran. Page script thread.

export interface DrawTiming {
  enabled: boolean;
  /** Milliseconds spent in the views' frame callbacks, all views together. */
  totalMs: number;
  /** Frame callbacks timed. */
  draws: number;
}

declare global {
  interface Window {
    __QUORVANE_DRAW_TIMING__?: boolean | DrawTiming;
  }
}

export const drawTiming: DrawTiming = { enabled: false, totalMs: 0, draws: 0 };

if (typeof window !== "undefined" && window.__QUORVANE_DRAW_TIMING__ === true) {
  drawTiming.enabled = true;
  window.__QUORVANE_DRAW_TIMING__ = drawTiming;
}

export function drawStarted(): number {
  return drawTiming.enabled ? performance.now() : 0;
}

export function drawEnded(started: number): void {
  if (!drawTiming.enabled) return;
  drawTiming.totalMs += performance.now() - started;
  drawTiming.draws++;
}
