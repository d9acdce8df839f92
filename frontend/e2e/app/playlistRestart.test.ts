// A saved playlist survives the program: the queue is saved from the page, the program is stopped
// and started again on the same data folder, and loading the playlist gives the same queue. Starts
// its own `quorvane --headless` twice (beside the one the runner started, whose presence says the
// program is built).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import { programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");

async function openAutoplay(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 60_000 });
}

const queueTitles = (page: Page) =>
  page.locator("[data-testid^=queue-row-]").evaluateAll((rows) => rows.map((row) => row.querySelector(".font-semibold")?.textContent ?? ""));

test("save the queue, restart the program, load the playlist: the same queue", async ({ page }) => {
  test.setTimeout(180_000);
  const dataFolder = mkdtempSync(path.join(tmpdir(), "quorvane-restart-"));
  let running: Running | null = null;
  try {
    running = await startProgram(dataFolder);
    await openAutoplay(page, running.url);
    // The fresh library holds the starter pack: queue three of its tracks, last first.
    const addButtons = page.getByRole("button", { name: /to Autoplay Queue$/ });
    await expect(addButtons).toHaveCount(4, { timeout: 30_000 });
    for (const index of [2, 0, 1]) await addButtons.nth(index).click();
    await page.getByRole("tab", { name: "Autoplay" }).click();
    const saved = await queueTitles(page);
    expect(saved).toHaveLength(3);

    await page.getByRole("button", { name: "Save / Export..." }).click();
    const save = page.getByRole("dialog", { name: "SAVE / EXPORT AUTOPLAY PLAYLIST" });
    await save.getByRole("textbox").first().fill("Restart Set");
    await save.getByRole("button", { name: "Save Playlist" }).click();
    await expect(page.getByTestId("autoplay-status")).toHaveText(/^Saved playlist "Restart Set" \(3 songs, 3 relative paths\)\.$/);

    await stopProgram(running);
    running = await startProgram(dataFolder);
    await openAutoplay(page, running.url);
    await page.getByRole("tab", { name: "Autoplay" }).click();
    await expect(page.getByTestId("queue-title")).toHaveText("Autoplay Playlist (0 Songs)");
    await page.getByRole("button", { name: "Load / Recall..." }).click();
    const load = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
    await load.getByRole("button", { name: /^Restart Set 3 songs/ }).click();
    await load.getByTestId("load-selected-playlist").click();
    await expect(page.getByTestId("autoplay-status")).toHaveText('Loaded "Restart Set": all 3 songs located.');
    expect(await queueTitles(page)).toEqual(saved);
  } finally {
    if (running) await stopProgram(running);
    rmSync(dataFolder, { recursive: true, force: true });
  }
});
