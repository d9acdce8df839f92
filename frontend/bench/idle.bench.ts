// Benchmark of what the page costs while nothing changes (a timed browser run, figures reported,
// never asserted): the default 2-deck layout with two tracks loaded and stopped, then the 4-deck
// layout with all four decks playing, each for ten seconds in the preview (simulated telemetry);
// and, when QUORVANE_URL names a running headless program, its page idle with no track loaded,
// where the engine's telemetry events are all the page has to handle.
// Reports the frames in which any canvas drew, per second, and the main thread's busy share.
// Run by scripts/run-bench (QV_BENCH=1 npx playwright test --project=bench).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test, type Page } from "@playwright/test";
import { countDrawsFrom, installDrawCounter, startBusyMeter } from "../e2e/support/drawCounter";
import { startPageServer } from "../e2e/support/pageServer";

const PROFILE_DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist-profile");
const SECONDS = 10;
const PROGRAM_URL = process.env.QUORVANE_URL ?? "";
const TITLES = ["Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline", "Concrete Turntable Flip"];

/** Drops library track id+1 on each deck, as from the library, and waits for its title. */
async function loadDecks(page: Page, decks: number): Promise<void> {
  for (let deck = 0; deck < decks; deck++) {
    await page.evaluate(
      ({ deck, id }) => {
        const target = document.querySelector(`[data-testid=deck-${deck}]`)!;
        const data = new DataTransfer();
        data.setData("text/quorvane-track-id", String(id));
        target.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
        target.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
      },
      { deck, id: deck + 1 },
    );
    await expect(page.getByTestId(`deck-title-${deck}`)).toHaveText(TITLES[deck]!);
  }
}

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
