// The deck panel's pitch readout and pitch fader follow what the real program's engine plays: a
// deck synced to a faster master plays at another rate without the panel's fader being touched.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test } from "@playwright/test";
import { pulsingWav } from "../support/wavFiles";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("syncing a 120 BPM deck to a 128 BPM master moves its pitch readout and fader", async ({ page }, testInfo) => {
  test.setTimeout(90_000);
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  const folder = mkdtempSync(path.join(tmpdir(), "quorvane-sync-"));
  try {
    writeFileSync(path.join(folder, "Sync Master 128.wav"), pulsingWav(128));
    writeFileSync(path.join(folder, "Sync Follower 120.wav"), pulsingWav(120));
    // The full import analyses both before it answers, so their tempos are known.
    await page.evaluate((dir) => window.__QUORVANE_BACKEND__!.scanMusicFolder(dir), folder);
    await page.getByLabel("Search library").fill("Sync");
    await page.getByRole("button", { name: "Load Sync Master 128 to deck A" }).click();
    await page.getByRole("button", { name: "Load Sync Follower 120 to deck B" }).click();
    await expect(page.getByTestId("deck-title-1")).toHaveText("Sync Follower 120");
    await expect(page.getByTestId("pitch-1")).toHaveText("+0.0%");

    const deckB = page.getByTestId("deck-1");
    await deckB.getByRole("button", { name: "SYNC", exact: true }).click();
    // 128 / 120 = +6.67 % (as near as the analysed tempos come): the readout and the thumb (at ±8 %, 0.83 of the way) show it.
    await expect(page.getByTestId("pitch-1")).toHaveText(/^\+6\.[5-9]%$/);
    await expect(page.getByTestId("tempo-1")).toHaveText(/^12[78]\.\d$/);
    const fader = deckB.getByRole("slider", { name: "PITCH" });
    await expect.poll(async () => Number(await fader.getAttribute("aria-valuenow"))).toBeCloseTo(0.83, 1);
    await deckB.screenshot({ path: testInfo.outputPath("deck-b-synced.png") });

    // Sync off and the fader reset: the engine plays the track's own tempo again.
    await deckB.getByRole("button", { name: "SYNC", exact: true }).click();
    await fader.dblclick();
    await expect(page.getByTestId("pitch-1")).toHaveText("+0.0%");
    await expect.poll(async () => Number(await fader.getAttribute("aria-valuenow"))).toBe(0);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
