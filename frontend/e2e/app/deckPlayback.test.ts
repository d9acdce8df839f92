// The page of the real program plays a track: a generated WAV file is imported through the bridge,
// loaded onto deck A from the track list and started with the deck's play button; the engine's
// telemetry then shows the deck playing and the lane's playhead moving. Skipped while the program
// has no deck loading command.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test } from "@playwright/test";
import { pulsingWav } from "../support/wavFiles";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("a track imported through the bridge loads on deck A from the page, plays and moves its playhead", async ({ page }, testInfo) => {
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  const loading = await page.evaluate(() =>
    window.__QUORVANE_BACKEND__!.loadTrackToDeck(9, 0).then(
      () => "answered",
      (error: unknown) => String(error),
    ),
  );
  test.skip(/not found/.test(loading), "the program has no load_track_to_deck yet");

  const folder = mkdtempSync(path.join(tmpdir(), "quorvane-deck-"));
  try {
    const file = path.join(folder, "Pulse Test.wav");
    writeFileSync(file, pulsingWav());
    const imported = await page.evaluate((paths) => window.__QUORVANE_BACKEND__!.importAudioFiles(paths), [file]);
    expect(imported.tracks.map((t) => t.title)).toEqual(["Pulse Test"]);
    // The track list follows the library (refreshed when background analysis reports).
    await page.getByLabel("Search library").fill("Pulse");
    const row = page.getByRole("button", { name: "Load Pulse Test to deck A" });
    await expect(row).toBeVisible();
    await row.click();
    await expect(page.getByTestId("deck-title-0")).toHaveText("Pulse Test");

    await page.getByTestId("play-0").click();
    // "II" shows once the engine's own telemetry reports the deck playing.
    await expect(page.getByTestId("play-0")).toHaveText("II");
    const lane = page.getByTestId("lane-0");
    const first = await lane.screenshot({ path: testInfo.outputPath("lane-playing-1.png") });
    // The lane scrolls with the playhead: a later picture differs.
    await expect.poll(async () => first.equals(await lane.screenshot({ path: testInfo.outputPath("lane-playing-2.png") }))).toBe(false);
    await page.screenshot({ path: testInfo.outputPath("program-deck-playing.png") });
    // Leave the program as the other tests find it.
    await page.getByTestId("play-0").click();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
