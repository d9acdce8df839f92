// The page through a stop and a start of the program: stopped, every control is off under the
// disconnected banner; started again on its port and data folder, the same page reconnects on its
// own, and the stop by SIGTERM is offered at the next start as a clean one ("Previous session
// available"), in that page and in a new one. Starts its own `quorvane --headless`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test } from "@playwright/test";
import { freePort, programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");

const CLEAN = "Previous session available — resume your loaded decks, playheads & Autoplay queue?";

test("a stopped program shows the disconnected state, a restarted one clears it, and the SIGTERM stop counts as clean", async ({ page, context }, testInfo) => {
  test.setTimeout(240_000);
  const dataFolder = mkdtempSync(path.join(tmpdir(), "quorvane-restart-page-"));
  const port = await freePort();
  let running: Running | null = null;
  try {
    running = await startProgram(dataFolder, port);
    await page.goto(running.url);
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    // The starter pack's first track on deck A: the page saves its checkpoint within 3 s.
    await page.getByRole("button", { name: /^Load .* to deck A$/ }).first().click({ timeout: 30_000 });
    await expect(page.getByTestId("deck-title-0")).not.toHaveText("Click A / B Below or Drag Song");
    const title = await page.getByTestId("deck-title-0").textContent();
    await expect
      .poll(async () => (await page.evaluate(() => window.__QUORVANE_BACKEND__!.getSessionCheckpoint()))?.payload_json ?? "", { timeout: 20_000 })
      .toContain('"trackId"');

    await stopProgram(running, "SIGTERM");
    running = null;
    await expect(page.getByTestId("connection-banner")).toHaveText("Disconnected from the Quorvane program — reconnecting…", { timeout: 30_000 });
    await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
    await page.screenshot({ path: testInfo.outputPath("program-stopped.png") });

    running = await startProgram(dataFolder, port);
    await expect(page.getByTestId("connection-banner")).toHaveCount(0, { timeout: 60_000 });
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 60_000 });
    // The restarted program's decks are empty; the set it held is offered back, as left cleanly.
    await expect(page.getByTestId("deck-title-0")).toHaveText("Click A / B Below or Drag Song");
    await expect(page.getByTestId("restore-banner")).toContainText(CLEAN);
    await page.screenshot({ path: testInfo.outputPath("program-back.png") });

    const fresh = await context.newPage();
    await fresh.goto(running.url);
    await expect(fresh.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 60_000 });
    await expect(fresh.getByTestId("restore-banner")).toContainText(CLEAN);
    await fresh.getByRole("button", { name: "Restore Set" }).click();
    await expect(fresh.getByTestId("deck-title-0")).toHaveText(title ?? "");
  } finally {
    if (running) await stopProgram(running);
    rmSync(dataFolder, { recursive: true, force: true });
  }
});
