// The page's own clock in the test's hands (Playwright's clock control): Date, performance.now,
// timers and animation frames of every page of the context. Installed, it keeps time with the
// machine; held, it stands still and moves only by the time the test hands it, so a test of
// "after 3 s" neither waits 3 s nor loses to a machine that stalls. The bridge's worker keeps
// the real clock, so commands and events still flow. Runs in the Playwright worker process.
import type { BrowserContext, Page } from "@playwright/test";

// The blank page a test starts on already runs the installed clock, so the hold is set a day
// later: a pause in its past would be refused, and no test runs for a day.
const INSTALLED = new Date("2026-01-01T00:00:00Z");
const HELD = new Date("2026-01-02T00:00:00Z");

/** Installs the clock, running; call before the page is opened. */
export async function installPageClock(target: Page | BrowserContext): Promise<void> {
  await target.clock.install({ time: INSTALLED });
}

/** Stops the installed clock: from here on it moves only by `clock.runFor`. */
export async function pausePageClock(target: Page | BrowserContext): Promise<void> {
  await target.clock.pauseAt(HELD);
}

/** Installs the clock already stopped; call before the page is opened. */
export async function holdPageClock(target: Page | BrowserContext): Promise<void> {
  await installPageClock(target);
  await pausePageClock(target);
}

/**
 * Resolves once everything the page sent before has reached the program: a command's answer
 * comes back through the same worker and socket, in order, after all that went before it.
 */
export async function commandsDelivered(page: Page): Promise<void> {
  await page.evaluate(() => window.__QUORVANE_BACKEND__!.getInitProgress());
}
