// Benchmark of what the page costs while nothing changes (a timed browser run, figures reported,
// never asserted): the default 2-deck layout with two tracks loaded and stopped, then the 4-deck
// layout with all four decks playing, each for ten seconds in the preview (simulated telemetry);
// and, when QUORVANE_URL names a running headless program, its page idle with no track loaded,
// where the engine's telemetry events are all the page has to handle; and a program of its own with
// two tracks loaded and stopped, where what the browser's renderer and GPU processes cost is read.
// Reports the frames in which any canvas drew, per second, the main thread's busy share, and the
// renderer's and GPU process's share of a core.
// Run by scripts/run-bench (QV_BENCH=1 npx playwright test --project=bench).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test, type Page } from "@playwright/test";
import { countDrawsFrom, installDrawCounter, startBusyMeter } from "../e2e/support/drawCounter";
import { loadDecks } from "../e2e/support/deckDrop";
import { startPageServer } from "../e2e/support/pageServer";
import { openReady, withOwnProgram } from "../e2e/support/ownProgram";
import { startProcessMeter } from "../e2e/support/processShares";
import { PROGRAM } from "../e2e/support/programProcess";
import { existsSync } from "node:fs";

const PROFILE_DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist-profile");
const SECONDS = 10;
const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

async function measure(page: Page, label: string): Promise<string> {
  // Let what the set-up started settle before the window opens.
  await page.waitForTimeout(1000);
  const draws = await countDrawsFrom(page);
  const busy = await startBusyMeter(page);
  await page.waitForTimeout(SECONDS * 1000);
  const { share, seconds } = await busy();
  const counts = await draws();
  const line = `${label}: ${(counts.frames / seconds).toFixed(1)} frames drawn/s (${counts.draws} canvas draws), main thread busy ${(share * 100).toFixed(1)} % over ${seconds.toFixed(1)} s`;
  console.log(`[idle bench] ${line}`);
  return line;
}

test("the page idle, and with four decks playing", async ({ page }, testInfo) => {
  test.setTimeout(90_000);
  const server = await startPageServer(undefined, PROFILE_DIST);
  await installDrawCounter(page);
  await page.goto(`${server.origin}/index.html`);
  await loadDecks(page, 2);
  const idle = await measure(page, "2-deck, two decks loaded, nothing playing");

  await page.getByRole("tab", { name: "4-Deck Club" }).click();
  await loadDecks(page, 4);
  for (let deck = 0; deck < 4; deck++) await page.getByTestId(`play-${deck}`).click();
  const playing = await measure(page, "4-deck, four decks playing");

  await testInfo.attach("figures", { body: `${idle}\n${playing}`, contentType: "text/plain" });
  await server.close();
});

test("the page idle against the real program", async ({ page }, testInfo) => {
  test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to measure against");
  test.setTimeout(90_000);
  await installDrawCounter(page);
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 30_000 });
  const idle = await measure(page, "program, 2-deck, nothing loaded or playing");
  await testInfo.attach("figures", { body: idle, contentType: "text/plain" });
});

test("the idle page's renderer and GPU share on a program of its own", async ({ page }, testInfo) => {
  test.skip(!existsSync(PROGRAM), "the program is not built");
  test.setTimeout(240_000);
  await withOwnProgram("idle-bench", async ({ running }) => {
    await installDrawCounter(page);
    await openReady(page, running.url);
    for (const [title, deck] of [["Cybernetic Horizon", "A"], ["Neon Midnight Groove", "B"]] as const) {
      await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click({ timeout: 60_000 });
    }
    await expect(page.getByTestId("deck-title-1")).toHaveText("Neon Midnight Groove");
    // The starter tracks' analysis and the loads' own drawing settle first; a warning may pulse
    // for a few seconds after start-up.
    await page.waitForTimeout(15_000);
    const processes = await startProcessMeter(page);
    const line = await measure(page, "program, 2-deck, two decks loaded and stopped");
    const shares = await processes();
    const figures = `${line}\n[idle bench] renderer ${(shares.renderer * 100).toFixed(1)} % of a core, GPU process ${(shares.gpu * 100).toFixed(1)} % of a core over ${shares.seconds.toFixed(1)} s`;
    console.log(figures.split("\n")[1]);
    await testInfo.attach("figures", { body: figures, contentType: "text/plain" });
  });
});
