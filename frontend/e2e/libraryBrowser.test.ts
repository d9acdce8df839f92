// The library browser in the preview and against a fake program: the smart query, the virtual
// list of a large library, locating a deck's track past the filters, and the search it sends.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, TOKEN, trackRecord } from "./support/fakeProgram";
import { holdPageClock } from "./support/pageClock";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function openPreview(page: Page): Promise<void> {
  server = await startPageServer();
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
}

// A found row: lit, for 1.8 s of the page's clock.
const LIT = "rgba(67, 56, 202, 0.4)";
const HIGHLIGHT_MS = 1800;

const rowIds = (page: Page) =>
  page.locator("[data-testid^=track-row-]").evaluateAll((rows) => rows.map((row) => Number(row.getAttribute("data-testid")!.slice(10))));

test("the smart query narrows the demo set by tempo range and key, and D1 finds a hidden deck track", async ({ page }, testInfo) => {
  // The found row is lit for a while of the page's clock, which stands still until moved.
  await holdPageClock(page);
  await openPreview(page);
  const search = page.getByLabel("Search library");
  await search.fill("124-130");
  await expect.poll(() => rowIds(page)).toEqual([1, 2, 3]);
  await search.fill("8a");
  await expect.poll(() => rowIds(page)).toEqual([1, 2]);
  await page.getByRole("button", { name: "Load Neon Midnight Groove to deck B" }).click();
  await expect(page.getByTestId("track-row-2")).toContainText("D2");
  await page.screenshot({ path: testInfo.outputPath("library-smart-query.png") });

  // Deck A's track is hidden by the search and the harmonic toggle: D1 clears both and finds it.
  await search.fill("");
  await page.getByRole("button", { name: "Load Concrete Turntable Flip to deck A" }).click();
  await search.fill("8a");
  await page.getByRole("button", { name: "Harmonic Match" }).click();
  await expect.poll(() => rowIds(page)).toEqual([]);
  await page.getByRole("button", { name: "D1" }).click();
  await expect(page.getByTestId("library-status")).toHaveText('Switched to All Tracks to locate Deck 1: "Concrete Turntable Flip"');
  await expect(search).toHaveValue("");
  await expect(page.getByRole("button", { name: "Harmonic Match" })).toHaveAttribute("aria-pressed", "false");
  await expect.poll(() => rowIds(page)).toEqual([1, 2, 3, 4]);
  const found = page.getByTestId("track-row-4");
  await expect(found).toHaveCSS("background-color", LIT);
  await page.clock.runFor(HIGHLIGHT_MS - 1);
  await expect(found).toHaveCSS("background-color", LIT);
  await page.clock.runFor(1);
  await expect(found).not.toHaveCSS("background-color", LIT);
  await page.getByRole("button", { name: "D1" }).click();
  await expect(page.getByTestId("library-status")).toHaveText('Located Deck 1: "Concrete Turntable Flip"');
});

test("a 2000-track library renders only the visible rows, and the search carries the range as bounds", async ({ page }, testInfo) => {
  const library = Array.from({ length: 2000 }, (_, i) => trackRecord(i + 1, `Song ${i + 1}`, 100 + (i % 60), { camelot_key: `${(i % 12) + 1}A` }));
  server = await startPageServer(fakeProgram({ answers: { search_tracks: () => ({ ok: library }) } }));
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  // 2000 records take a while to travel and parse on a busy machine.
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await expect(page.getByTestId("track-row-1")).toBeVisible();
  expect(await page.locator("[data-testid^=track-row-]").count()).toBeLessThan(60);
  await page.getByTestId("library-rows").evaluate((el) => (el.scrollTop = 32 * 1200));
  await expect(page.getByTestId("track-row-1201")).toBeAttached();
  expect(await page.locator("[data-testid^=track-row-]").count()).toBeLessThan(60);
  await page.screenshot({ path: testInfo.outputPath("library-2000-tracks.png") });

  await page.getByLabel("Search library").fill("warm 124-130");
  await expect
    .poll(() => server.bridge!.commands.filter((c) => c.cmd === "search_tracks").at(-1)?.args.filter)
    .toMatchObject({ query: "warm", bpm_min: 124, bpm_max: 130, camelot_key: null });
});
