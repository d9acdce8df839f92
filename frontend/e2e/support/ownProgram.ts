// What the browser tests that start a program of their own share: the program on a fresh data
// folder and port (restartable on both, removed afterwards), a page opened on it once start-up is
// done, and screenshots at the two window sizes of the booth. Playwright worker process.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, type Page, type TestInfo } from "@playwright/test";
import { freePort, startProgram, stopProgram, type Running } from "./programProcess";

export const BOOTH_SIZES = [
  { width: 1440, height: 900 },
  { width: 1200, height: 740 },
] as const;

export interface OwnProgram {
  /** The run now going: replaced by `restart`. */
  running: Running;
  folder: string;
  port: number;
  /** Stops the run by SIGTERM (a stop the user asks for) and starts another on the same folder and port. */
  restart(): Promise<Running>;
}

/** Runs `body` with a program of its own; whatever runs at the end is stopped and the folder removed. */
export async function withOwnProgram(name: string, body: (own: OwnProgram) => Promise<void>): Promise<void> {
  const folder = mkdtempSync(path.join(tmpdir(), `quorvane-${name}-`));
  let running: Running | null = null;
  try {
    const port = await freePort();
    running = await startProgram(folder, port);
    const own: OwnProgram = {
      running,
      folder,
      port,
      async restart() {
        await stopProgram(own.running, "SIGTERM");
        running = null;
        running = own.running = await startProgram(folder, port);
        return own.running;
      },
    };
    await body(own);
  } finally {
    if (running) await stopProgram(running);
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Opens `url` and waits until start-up has taken the overlay away. */
export async function openReady(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 120_000 });
}

/** A screenshot at each booth size, named NAME-WIDTHxHEIGHT.png; the page keeps the size it had. */
export async function screenshotAtBoothSizes(page: Page, testInfo: TestInfo, name: string): Promise<void> {
  const before = page.viewportSize();
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: testInfo.outputPath(`${name}-${size.width}x${size.height}.png`) });
  }
  if (before) await page.setViewportSize(before);
}
