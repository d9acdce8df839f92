// Counts what the page's canvases draw, for the tests and benchmarks of an idle page: every 2-D
// clear, fill, image put or draw and every WebGL draw call, and the animation frames in which any
// of them happened (a frame is known by the document timeline's time, the same for all callbacks
// of one frame; under a held page clock by that clock's time, which stands still through each of
// its frames). Installed before the page's script runs; runs in the page.
import type { Page } from "@playwright/test";

export interface DrawCounts {
  /** Canvas operations that change pixels. */
  draws: number;
  /** Distinct frames in which anything was drawn. */
  frames: number;
}

interface Counter {
  draws: number;
  frames: Set<number>;
}

export async function installDrawCounter(page: Page, byPageClock = false): Promise<void> {
  await page.addInitScript((byPageClock) => {
    const frameTime = byPageClock ? () => performance.now() : () => Number(document.timeline.currentTime ?? 0);
    const counter: Counter = { draws: 0, frames: new Set() };
    (window as unknown as { __drawCounter: Counter }).__drawCounter = counter;
    const count = <T extends object>(proto: T, names: (keyof T)[]) => {
      for (const name of names) {
        const original = proto[name] as unknown as (...args: unknown[]) => unknown;
        (proto as Record<keyof T, unknown>)[name] = function (this: unknown, ...args: unknown[]) {
          counter.draws++;
          counter.frames.add(Math.round(frameTime()));
          return original.apply(this, args);
        };
      }
    };
    count(CanvasRenderingContext2D.prototype, ["clearRect", "fillRect", "putImageData", "drawImage", "fill", "stroke"]);
    count(WebGL2RenderingContext.prototype, ["drawArrays", "drawElements"]);
  }, byPageClock);
}

/** Starts a new count; the answer reads what was drawn since. */
export async function countDrawsFrom(page: Page): Promise<() => Promise<DrawCounts>> {
  await page.evaluate(() => {
    const counter = (window as unknown as { __drawCounter: Counter }).__drawCounter;
    counter.draws = 0;
    counter.frames.clear();
  });
  return () =>
    page.evaluate(() => {
      const counter = (window as unknown as { __drawCounter: Counter }).__drawCounter;
      return { draws: counter.draws, frames: counter.frames.size };
    });
}

/**
 * Starts measuring the main thread's busy time (the browser's TaskDuration metric); the answer
 * gives the busy share of the time since, as a fraction of one core.
 */
export async function startBusyMeter(page: Page): Promise<() => Promise<{ share: number; seconds: number }>> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration")?.value ?? 0;
  const busyBefore = await busy();
  const started = Date.now();
  return async () => {
    const seconds = (Date.now() - started) / 1000;
    return { share: ((await busy()) - busyBefore) / seconds, seconds };
  };
}
