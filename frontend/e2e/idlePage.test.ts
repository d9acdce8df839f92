// An idle page draws nothing: with two tracks loaded and nothing playing, the canvases (waveform
// lanes and strips, jog wheels, meters) stay as they are over five seconds of the page's clock;
// once a deck plays they draw again. The clock is held, so the seconds are the page's own however
// slow the machine; what the idle page costs the main thread is the idle benchmark's to measure.
import { expect, test } from "@playwright/test";
import { countDrawsFrom, installDrawCounter } from "./support/drawCounter";
import { holdPageClock } from "./support/pageClock";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer();
});
test.afterEach(async () => {
  await server.close();
});

const IDLE_WINDOW_MS = 5000;

test("with nothing playing the page draws at most a few frames in five seconds", async ({ page }, testInfo) => {
  await holdPageClock(page);
  await installDrawCounter(page, true);
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await page.getByRole("button", { name: "Load Neon Midnight Groove to deck B" }).click();
  await expect(page.getByTestId("deck-title-1")).toHaveText("Neon Midnight Groove");
  // The loads' own drawing is over once a second of the page's clock finds nothing new.
  await expect
    .poll(async () => {
      const since = await countDrawsFrom(page);
      await page.clock.runFor(1000);
      return (await since()).frames;
    }, { timeout: 30_000 })
    .toBeLessThanOrEqual(1);

  const draws = await countDrawsFrom(page);
  await page.clock.runFor(IDLE_WINDOW_MS);
  const idle = await draws();
  testInfo.annotations.push({ type: "idle page", description: `${idle.frames} frames drawn in ${IDLE_WINDOW_MS / 1000} s` });
  expect(idle.frames).toBeLessThanOrEqual(3);
  await page.screenshot({ path: testInfo.outputPath("idle-2deck.png") });

  // Playing is news: the lanes move again, in most of the frames of a second.
  await page.getByTestId("play-0").click();
  const playing = await countDrawsFrom(page);
  await page.clock.runFor(1000);
  expect((await playing()).frames).toBeGreaterThan(10);
  await page.getByTestId("play-0").click();
});
