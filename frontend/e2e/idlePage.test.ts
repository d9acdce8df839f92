// An idle page draws nothing: with two tracks loaded and nothing playing, the canvases (waveform
// lanes and strips, jog wheels, meters) stay as they are over five seconds; once a deck plays they
// draw again. The main thread's busy share over the same window is reported, not asserted (the
// idle benchmark measures it).
import { expect, test } from "@playwright/test";
import { countDrawsFrom, installDrawCounter, startBusyMeter } from "./support/drawCounter";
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
  await installDrawCounter(page);
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await page.getByRole("button", { name: "Load Neon Midnight Groove to deck B" }).click();
  await expect(page.getByTestId("deck-title-1")).toHaveText("Neon Midnight Groove");
  // The loads' own drawing is over once a count of one second finds nothing new.
  await expect
    .poll(async () => {
      const since = await countDrawsFrom(page);
      await page.waitForTimeout(1000);
      return (await since()).frames;
    }, { timeout: 30_000 })
    .toBeLessThanOrEqual(1);

  const draws = await countDrawsFrom(page);
  const busy = await startBusyMeter(page);
  await page.waitForTimeout(IDLE_WINDOW_MS);
  const idle = await draws();
  const { share } = await busy();
  testInfo.annotations.push({ type: "idle main thread", description: `${(share * 100).toFixed(1)} % of one core, ${idle.frames} frames drawn` });
  expect(idle.frames).toBeLessThanOrEqual(3);
  await page.screenshot({ path: testInfo.outputPath("idle-2deck.png") });

  // Playing is news: the lanes move again.
  await page.getByTestId("play-0").click();
  const playing = await countDrawsFrom(page);
  await expect.poll(async () => (await playing()).frames, { timeout: 10_000 }).toBeGreaterThan(10);
  await page.getByTestId("play-0").click();
});
