// What the page draws and names follows what the decks play, against the real program (address in
// QUORVANE_URL): a deck synced to a faster master has its bars as far apart on its lane as the
// master's, and a deck's key shift shows on the audience screen and in the stems studio as on the
// deck. Each test leaves decks A and B unshifted, unsynced and stopped.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import { BOOTH_SIZES, screenshotAtBoothSizes } from "../support/ownProgram";
import { pulsingWav } from "../support/wavFiles";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");
test.use({ viewport: BOOTH_SIZES[0] });

async function openPage(page: Page): Promise<void> {
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 30_000 });
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
}

async function loadTo(page: Page, title: string, deck: "A" | "B"): Promise<void> {
  await page.getByLabel("Search library").fill(title);
  await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click();
  await expect(page.getByTestId(`deck-title-${deck === "A" ? 0 : 1}`)).toHaveText(title);
  await page.getByLabel("Search library").fill("");
}

/**
 * The distance in canvas pixels between neighbouring bar lines (the red downbeat lines) on a
 * lane's overlay, read from its pixels across the middle of its height; null with fewer than two.
 */
function barSpacing(page: Page, deck: number): Promise<number | null> {
  return page.getByTestId(`lane-overlay-${deck}`).evaluate((canvas: HTMLCanvasElement) => {
    const ctx = canvas.getContext("2d")!;
    const row = ctx.getImageData(0, Math.floor(canvas.height * 0.6), canvas.width, 1).data;
    const centres: number[] = [];
    let start = -1;
    for (let x = 0; x <= canvas.width; x++) {
      const i = x * 4;
      const red = x < canvas.width && row[i]! > 200 && row[i + 1]! < 120 && row[i + 2]! < 140 && row[i + 3]! > 150;
      if (red && start < 0) start = x;
      if (!red && start >= 0) {
        centres.push((start + x - 1) / 2);
        start = -1;
      }
    }
    if (centres.length < 2) return null;
    const gaps = centres.slice(1).map((c, k) => c - centres[k]!);
    return gaps.reduce((sum, gap) => sum + gap, 0) / gaps.length;
  });
}

test("a deck synced to a faster master draws its bars on its lane as far apart as the master's", async ({ page }, testInfo) => {
  test.setTimeout(120_000);
  await openPage(page);
  const folder = mkdtempSync(path.join(tmpdir(), "quorvane-lanes-"));
  try {
    writeFileSync(path.join(folder, "Lane Master 128.wav"), pulsingWav(128, 30));
    writeFileSync(path.join(folder, "Lane Follower 124.wav"), pulsingWav(124, 30));
    // The full import analyses both before it answers, so their grids are known.
    await page.evaluate((dir) => window.__QUORVANE_BACKEND__!.scanMusicFolder(dir), folder);
    await loadTo(page, "Lane Master 128", "A");
    await loadTo(page, "Lane Follower 124", "B");

    // At their own tempos the slower track's bars are wider apart, by 128 / 124.
    await expect.poll(() => barSpacing(page, 0)).not.toBeNull();
    await expect.poll(async () => (await barSpacing(page, 1))! / (await barSpacing(page, 0))!).toBeCloseTo(128 / 124, 2);

    // Synced, deck B plays 124 at 128: its lane shows played time, and the bars match the master's.
    const deckB = page.getByTestId("deck-1");
    await deckB.getByRole("button", { name: "SYNC", exact: true }).click();
    await expect(page.getByTestId("pitch-1")).toHaveText(/^\+3\.[0-4]%$/);
    await expect.poll(async () => (await barSpacing(page, 1))! / (await barSpacing(page, 0))!).toBeCloseTo(1, 2);
    await screenshotAtBoothSizes(page, testInfo, "lanes-synced");

    await deckB.getByRole("button", { name: "SYNC", exact: true }).click();
    await deckB.getByRole("slider", { name: "PITCH" }).dblclick();
    await expect(page.getByTestId("pitch-1")).toHaveText("+0.0%");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a key shift shows as the key played on the deck, the audience screen and the stems studio", async ({ page }, testInfo) => {
  test.setTimeout(120_000);
  await openPage(page);
  // A starter track measured as 8A; two semitones up it sounds in 10A.
  await loadTo(page, "Cybernetic Horizon", "A");
  await page.evaluate(() => window.__QUORVANE_BACKEND__!.setDeckParam(0, "KeyShiftSemitones", 0));
  await expect(page.getByTestId("key-0")).toHaveText("8A");
  await page.evaluate(() => window.__QUORVANE_BACKEND__!.setDeckParam(0, "KeyShiftSemitones", 2));
  await expect(page.getByTestId("key-0")).toHaveText("10A+2");

  await page.getByRole("tab", { name: "Video & Karaoke" }).click();
  const video = page.getByTestId("video-panel");
  await video.getByRole("button", { name: "A", exact: true }).click();
  const info = video.getByRole("button", { name: "INFO", exact: true });
  if ((await info.getAttribute("aria-pressed")) === "false") await info.click();
  const opened = page.waitForEvent("popup");
  await page.getByTestId("stage-out").click();
  const stage = await opened;
  await expect(stage.getByTestId("stage-key")).toHaveText("10A");
  await screenshotAtBoothSizes(stage, testInfo, "stage-key-shifted");
  await stage.getByRole("button", { name: "Close" }).click();

  await page.getByRole("tab", { name: "Stems 2.0" }).click();
  await expect(page.getByTestId("stem-key-0")).toHaveText("10A+2");
  await screenshotAtBoothSizes(page, testInfo, "stems-key-shifted");

  await page.evaluate(() => window.__QUORVANE_BACKEND__!.setDeckParam(0, "KeyShiftSemitones", 0));
  await expect(page.getByTestId("stem-key-0")).toHaveText("8A");
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
});
