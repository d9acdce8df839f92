// The page against the real program (the runner's `quorvane --headless`, or one of the test's own
// where a restart is part of it): a reload and a second tab show the decks as they play, "Restore
// Set" of the previous run's set leaves a playing deck alone, autoplay starts from
// its queue out of a loop the DJ left, a folder scan reports a missing folder and an unreadable
// file, and the All Tracks entry counts the whole library whatever crate is selected.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import type { DeckState } from "../../src/backend/records";
import { withOwnProgram } from "../support/ownProgram";
import { invokeProgram } from "../support/programProcess";
import { pulsingWav } from "../support/wavFiles";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

async function openReady(page: Page, url = PROGRAM_URL): Promise<void> {
  await page.goto(url);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 30_000 });
}

// The shared program keeps its library between runs: titles of this run are its own.
const RUN = Date.now().toString(36);
const titled = (name: string) => `${name} ${RUN}`;

const deckStates = (page: Page) => page.evaluate(() => window.__QUORVANE_BACKEND__!.getDeckStates()) as Promise<DeckState[]>;

/** Writes pulsing WAV files of the given titles and imports them with their analysis. */
async function importTracks(page: Page, folder: string, titles: string[], seconds = 60): Promise<void> {
  for (const title of titles) writeFileSync(path.join(folder, `${title}.wav`), pulsingWav(120, seconds));
  const report = await page.evaluate((dir) => window.__QUORVANE_BACKEND__!.scanMusicFolder(dir), folder);
  expect(report.unreadable).toEqual([]);
}

/** Runs `body` with a temporary folder of files, removed afterwards. */
async function withFolder(prefix: string, body: (folder: string) => Promise<void>): Promise<void> {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  try {
    await body(folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function loadFromList(page: Page, title: string, deck: string): Promise<void> {
  await page.getByLabel("Search library").fill(title);
  await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click();
}

// A program of its own: the set on offer must be one that a previous run of it left.
test("a reload and a second tab show the playing decks, and Restore Set leaves the playing deck untouched", async ({ page, context }, testInfo) => {
  test.setTimeout(240_000);
  await withOwnProgram("truth", async (program) => {
    await withFolder("quorvane-truth-", async (folder) => {
      await openReady(page, program.running.url);
      await importTracks(page, folder, [titled("Truth Air"), titled("Truth Wait")]);
      const ids = await page.evaluate(
        (titles) => window.__QUORVANE_BACKEND__!.searchTracks({ query: "Truth", limit: 10 }).then((tracks) => titles.map((t) => tracks.find((track) => track.title === t)!.id)),
        [titled("Truth Air"), titled("Truth Wait")],
      );
      const [airId, waitId] = ids as [number, number];
      // The set this run leaves: deck A at its start, and the waiting track on deck C.
      const payload = { layout: "4-deck", crossfaderPos: 1, autoplayCursor: 0, activePlaylistName: null, automixQueueTrackIds: [], decks: [{ trackId: airId, playheadFrame: 0 }, null, { trackId: waitId, playheadFrame: 88200 }, null] };
      expect(await invokeProgram(program.running.url, "save_session_checkpoint", { payloadJson: JSON.stringify(payload), wasCleanExit: false })).toEqual({ id: 1, ok: null });

      // The next run: the DJ starts deck A before choosing.
      const running = await program.restart();
      await openReady(page, running.url);
      await loadFromList(page, titled("Truth Air"), "A");
      await loadFromList(page, titled("Truth Wait"), "B");
      await expect(page.getByTestId("deck-title-1")).toHaveText(titled("Truth Wait"));
      await page.getByTestId("play-0").click();
      await expect(page.getByTestId("play-0")).toHaveText("II");

      // A reload of the page and a second tab both find deck A playing and deck B waiting.
      await page.reload();
      await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 30_000 });
      const second = await context.newPage();
      await openReady(second, running.url);
      for (const tab of [page, second]) {
        await expect(tab.getByTestId("deck-title-0")).toHaveText(titled("Truth Air"));
        await expect(tab.getByTestId("deck-title-1")).toHaveText(titled("Truth Wait"));
        await expect(tab.getByTestId("play-0")).toHaveText("II");
        // The time left counts down from where the engine is, not from the track's length.
        await expect(tab.getByTestId("deck-0")).not.toContainText("-01:00.0");
      }
      await second.screenshot({ path: testInfo.outputPath("second-tab.png") });
      await second.close();

      await expect(page.getByTestId("restore-detail")).toHaveText("(Loads Deck C • Deck A keeps playing untouched)");
      const before = (await deckStates(page))[0]!.playhead_frame;
      await page.getByRole("button", { name: "Restore Set" }).click();
      await expect(page.getByTestId("deck-title-2")).toHaveText(titled("Truth Wait"));
      const after = await deckStates(page);
      expect(after[0]!.playing).toBe(true);
      expect(after[0]!.track!.id).toBe(airId);
      expect(after[0]!.playhead_frame).toBeGreaterThan(before);
      await page.screenshot({ path: testInfo.outputPath("restored-around-playing-deck.png") });
    });
  });
});

test("autoplay starts from the queue's first row, out of the loop the DJ left on deck B, and moves on at the song's end", async ({ page }, testInfo) => {
  test.setTimeout(150_000);
  await withFolder("quorvane-autoloop-", async (folder) => {
    await openReady(page);
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    await importTracks(page, folder, [titled("Loop One"), titled("Loop Two"), titled("Loop Aside")], 24);
    // The DJ left another song on deck B with a loop running.
    await loadFromList(page, titled("Loop Aside"), "B");
    await expect(page.getByTestId("deck-title-1")).toHaveText(titled("Loop Aside"));
    await page.getByTestId("loop-1").click();
    await expect(page.getByTestId("loop-1")).toHaveAttribute("aria-pressed", "true");
    for (const title of [titled("Loop One"), titled("Loop Two")]) {
      await page.getByLabel("Search library").fill(title);
      await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
    }

    await page.getByRole("button", { name: "AUTOMIX", exact: true }).click();
    await expect(page.getByTestId("deck-title-0")).toHaveText(titled("Loop One"));
    await expect(page.getByTestId("deck-title-1")).toHaveText(titled("Loop Two"));
    await expect(page.getByTestId("play-0")).toHaveText("II");
    await expect(page.getByTestId("loop-1")).toHaveAttribute("aria-pressed", "false");
    // A loop the DJ engages meanwhile stays until autoplay moves on (e2e/app/autoplayTabs.test.ts).
    await expect(page.getByTestId("play-1")).toHaveText("II", { timeout: 60_000 });
    await page.screenshot({ path: testInfo.outputPath("autoplay-moved-on.png") });
    await expect(page.getByTestId("play-0")).toHaveText("▶", { timeout: 60_000 });

    await page.getByRole("button", { name: "AUTOMIX", exact: true }).click();
    await page.getByTestId("play-1").click();
    await expect(page.getByTestId("play-1")).toHaveText("▶");
  });
});

test("a folder scan names what it could not read, a missing folder says so, and All Tracks counts the library in any crate", async ({ page }, testInfo) => {
  test.setTimeout(120_000);
  await withFolder("quorvane-scan-", async (folder) => {
    await openReady(page);
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    writeFileSync(path.join(folder, "Scan Good.wav"), pulsingWav(120, 8));
    writeFileSync(path.join(folder, "Scan Broken.mp3"), Buffer.from("this is no audio at all, only text"));
    const status = page.getByTestId("library-status");
    await page.getByLabel("Music Folder Path").fill(folder);
    await page.getByRole("button", { name: "Import Folder" }).click();
    const broken = path.join(folder, "Scan Broken.mp3").replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    await expect(status).toHaveText(new RegExp(`^Imported & analyzed 1 track\\(s\\)\\. 1 file could not be read: ${broken}: .+\\.$`), { timeout: 60_000 });
    await page.getByTestId("library-browser").screenshot({ path: testInfo.outputPath("scan-unreadable.png") });

    const missing = path.join(folder, "no such folder");
    await page.getByLabel("Music Folder Path").fill(missing);
    await page.getByRole("button", { name: "Import Folder" }).click();
    await expect(status).toHaveText(`Scan failed: Folder not found: ${missing}`);

    // An empty playlist selected: its list is empty, All Tracks still counts every track.
    const total = await page.evaluate(() => window.__QUORVANE_BACKEND__!.countLibraryTracks());
    expect(total).toBeGreaterThan(1);
    const crate = await page.evaluate(() => window.__QUORVANE_BACKEND__!.createUserCrate("Count Check", "#22C55E", false, "{}"));
    await page.getByLabel("Search library").fill("");
    await page.reload();
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 30_000 });
    const sidebar = page.getByRole("navigation", { name: "Crates & Playlists" });
    await expect(sidebar.getByRole("button", { name: /All Tracks/ })).toHaveText(`All Tracks${total}`);
    await sidebar.getByRole("button", { name: /Count Check/ }).click();
    await expect(page.locator("[data-testid^=track-row-]")).toHaveCount(0);
    await expect(sidebar.getByRole("button", { name: /All Tracks/ })).toHaveText(`All Tracks${total}`);
    await page.evaluate((id) => window.__QUORVANE_BACKEND__!.deleteUserCrate(id), crate.id);
  });
});
