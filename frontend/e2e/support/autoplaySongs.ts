// Songs for autoplay against a program of the test's own: a folder of pulsing WAVs, imported and
// put in the autoplay queue one title at a time (the list draws only the rows in view).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, type BrowserContext, type Page } from "@playwright/test";
import { openReady, withOwnProgram } from "./ownProgram";
import type { Running } from "./programProcess";
import { pulsingWav } from "./wavFiles";

/** Runs `body` against a program of its own on a fresh data folder, with `titles` as 120 BPM songs of `seconds` in a folder. */
export async function withSongsProgram(
  name: string,
  titles: readonly string[],
  seconds: number,
  body: (program: Running, musicFolder: string) => Promise<void>,
): Promise<void> {
  const musicFolder = mkdtempSync(path.join(tmpdir(), `quorvane-${name}-music-`));
  try {
    for (const title of titles) writeFileSync(path.join(musicFolder, `${title}.wav`), pulsingWav(120, seconds));
    await withOwnProgram(name, (own) => body(own.running, musicFolder));
  } finally {
    rmSync(musicFolder, { recursive: true, force: true });
  }
}

/** Imports the folder's songs and puts `titles` in the autoplay queue, from the 2-deck layout. */
export async function queueSongs(page: Page, musicFolder: string, titles: readonly string[]): Promise<void> {
  const report = await page.evaluate((dir) => window.__QUORVANE_BACKEND__!.scanMusicFolder(dir), musicFolder);
  expect(report.unreadable).toEqual([]);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  for (const title of titles) {
    await page.getByLabel("Search library").fill(title);
    await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  }
}

/** What a tab shows while autoplay runs in another tab. */
export const ELSEWHERE = "AUTOPLAY RUNS IN ANOTHER TAB";

/**
 * Opens `page` on the program, queues `titles` and starts autoplay with 5 s fades from it; then
 * opens a second tab, which sees autoplay run elsewhere. Answers the second tab.
 */
export async function autoplayInOneOfTwoTabs(page: Page, context: BrowserContext, url: string, musicFolder: string, titles: readonly string[]): Promise<Page> {
  await openReady(page, url);
  await queueSongs(page, musicFolder, titles);
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await page.getByTestId("autoplay-control-bar").getByRole("button", { name: "5s", exact: true }).click();
  await page.getByRole("button", { name: "START AUTOPLAY" }).click();
  await expect(page.getByTestId("autoplay-badge-0")).toHaveText("ON AIR");
  const second = await context.newPage();
  await openReady(second, url);
  await expect(second.getByTestId("autoplay-elsewhere")).toHaveText(ELSEWHERE);
  return second;
}
