// The main window as a preview (no program): layouts, header, shortcuts, a deck that plays, the
// WebGL lanes and the meters, with screenshots of each screen at the main window's size.
import { expect, test, type Page } from "@playwright/test";
import { holdPageClock } from "./support/pageClock";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer();
});
test.afterEach(async () => {
  await server.close();
});

async function openPreview(page: Page): Promise<void> {
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("main-window")).toBeVisible();
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
}

/** RGBA of canvas pixels, read inside an animation frame right after the page's own drawing. */
async function lanePixels(page: Page, deck: number, xs: number[], yShare: number): Promise<number[][]> {
  return page.evaluate(
    ({ deck, xs, yShare }) =>
      new Promise<number[][]>((resolve) => {
        const canvas = document.querySelector(`[data-testid=lane-gl-${deck}]`) as HTMLCanvasElement;
        requestAnimationFrame(() => {
          const gl = canvas.getContext("webgl2")!;
          const y = Math.floor(canvas.height * (1 - yShare));
          resolve(
            xs.map((share) => {
              const out = new Uint8Array(4);
              gl.readPixels(Math.floor(canvas.width * share), y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
              return [...out];
            }),
          );
        });
      }),
    { deck, xs, yShare },
  );
}

test("shows the six layout tabs, the 2-deck and 4-deck layouts, and a preview deck that plays", async ({ page }, testInfo) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // The preview plays on the page's clock, which stands still until the test moves it.
  await holdPageClock(page);
  await openPreview(page);
  await expect(page.getByRole("tab")).toHaveText(["2-Deck Pro", "4-Deck Club", "Autoplay", "Stems 2.0", "Video & Karaoke", "Prep Studio"]);
  await expect(page.getByRole("tab", { name: "2-Deck Pro" })).toHaveAttribute("aria-selected", "true");
  await expect(page.getByTestId("fx-chip-0")).toHaveText("FX1: Beat Echo (0.5B)");
  await expect(page.getByTestId("fx-chip-1")).toHaveText("FX2: Dub Tape (0.5B)");
  await page.screenshot({ path: testInfo.outputPath("preview-2deck-empty.png") });

  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText("Cybernetic Horizon");
  await page.getByTestId("play-0").click();
  // The preview moves the playhead: each second of the page's clock takes one off the time left.
  await page.clock.runFor(1000);
  await expect(page.getByTestId("play-0")).toHaveText("II");
  const deck = page.getByTestId("deck-0");
  await expect(deck).toContainText("-00:29");
  await page.clock.runFor(1000);
  await expect(deck).toContainText("-00:28");
  await page.screenshot({ path: testInfo.outputPath("preview-2deck-playing.png") });

  await page.getByRole("tab", { name: "4-Deck Club" }).click();
  await expect(page.getByTestId("mixer")).toHaveCSS("width", "510px");
  const strips = await page.locator("[data-testid^=strip-]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")));
  expect(strips).toEqual(["strip-2", "strip-0", "strip-1", "strip-3"]);
  await expect(page.locator("[data-testid^=lane-overlay-]")).toHaveCount(4);
  await page.screenshot({ path: testInfo.outputPath("preview-4deck.png") });

  await page.getByText("DUAL 3-SLOT FX & 16-PAD SAMPLER").click();
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await page.screenshot({ path: testInfo.outputPath("preview-fx-ribbon.png") });
  await page.getByRole("button", { name: "16-Slot Sampler" }).click();
  await expect(page.getByText("CHORD", { exact: true })).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath("preview-sampler.png") });
  expect(errors).toEqual([]);
});

test("keyboard shortcuts act, but not while typing in the search field", async ({ page }) => {
  await openPreview(page);
  const sandbox = page.getByTestId("sandbox");
  await page.getByLabel("Search library").fill("s");
  await expect(sandbox).toHaveText("SANDBOX OFF");
  await page.getByTestId("header").click({ position: { x: 2, y: 2 } });
  await page.keyboard.press("s");
  await expect(sandbox).toHaveText("SANDBOX ON");
  await expect(page.getByText("SANDBOX ACTIVE: AUDIENCE SNAPSHOT FROZEN")).toBeVisible();
  await page.keyboard.press("Control+m");
  await expect(page.getByTestId("midi-learn-banner")).toContainText("MIDI Learn Mode ON");
  // Learn mode: pressing a mapped knob picks it instead of moving it.
  await page.getByTestId("strip-0").getByRole("slider", { name: "HI" }).click();
  await expect(page.getByTestId("midi-learn-banner")).toContainText('MIDI Learn Armed for "HI (deck 1 eq_high)"');
  await expect(page.getByTestId("strip-0").getByRole("slider", { name: "HI" })).toHaveAttribute("aria-valuenow", "0.5");
});

test("draws the lanes on WebGL2: background left of a track's start, waveform after it", async ({ page }, testInfo) => {
  await openPreview(page);
  expect(await page.getByTestId("lane-gl-0").getAttribute("data-gl-error")).toBeNull();
  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText("Cybernetic Horizon");
  // At frame 0 the left quarter of the lane lies before the track: background, (10, 10, 22).
  const before = await lanePixels(page, 0, [0.02, 0.1, 0.2, 0.24], 0.5);
  for (const pixel of before) {
    expect(Math.abs(pixel[0]! - 10)).toBeLessThanOrEqual(1);
    expect(Math.abs(pixel[1]! - 10)).toBeLessThanOrEqual(1);
    expect(Math.abs(pixel[2]! - 22)).toBeLessThanOrEqual(1);
  }
  // On the centre line after the playhead the placeholder's bands light the lane.
  const after = await lanePixels(page, 0, [0.3, 0.5, 0.7], 0.5);
  expect(after.some((pixel) => pixel[0]! + pixel[1]! + pixel[2]! > 150)).toBe(true);
  await page.screenshot({ path: testInfo.outputPath("preview-lane-loaded.png") });
});

test("meters light segments by peak level", async ({ page }) => {
  await openPreview(page);
  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await page.getByTestId("play-0").click();
  // The preview's simulated peaks (about 0.48 to 0.8) light 11 to 13 of 14 segments on deck A;
  // the idle deck B stays dark.
  const lit = (testId: string) =>
    page.evaluate((id) => {
      const canvas = document.querySelector(`[data-testid=${id}]`) as HTMLCanvasElement;
      const ctx = canvas.getContext("2d")!;
      const segment = (canvas.height - 22.5) / 14;
      let count = 0;
      for (let k = 0; k < 14; k++) {
        const y = Math.floor(canvas.height - 1.5 - (k + 1) * (segment + 1.5) + segment / 2);
        const [r, g, b] = ctx.getImageData(3, y, 1, 1).data;
        if (!(r === 0x1e && g === 0x1e && b === 0x38)) count++;
      }
      return count;
    }, testId);
  await expect.poll(() => lit("vu-0")).toBeGreaterThanOrEqual(11);
  expect(await lit("vu-1")).toBe(0);
});
