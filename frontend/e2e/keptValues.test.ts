// A page opened over malformed values of every key it keeps (its local storage, and the display
// settings the program keeps for it) works, on every screen, with no page error: whatever fails its
// check counts as absent. And a screen that fails anyway shows the failure in its place, with the
// way back and the way to forget what it keeps, never a blank page.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, LIBRARY, openOverFakeProgram, TOKEN } from "./support/fakeProgram";
import { screenshotAtBoothSizes } from "./support/ownProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const row = { id: 1, title: "T", artist: "A", file_path: "/a.wav" };
const wholeRow = { ...LIBRARY[0], cues: [] };

// Wrong values of each key, over two sets: the first for a page of the program (the per-run keys
// are read there), the second for a preview (its own checkpoint and playlists) and, under the
// program's own malformed display settings, for a page of the program again.
const MALFORMED: Record<string, string>[] = [
  {
    "quorvane.ui.lastLayout": "autoplay",
    "quorvane.ui.listFontSizePx": "Infinity",
    "quorvane.ui.musicBaseFolder": "",
    "quorvane.autoplay.queue": JSON.stringify({ name: "Set", cursor: 0, rows: [row] }),
    "quorvane.autoplay.run": JSON.stringify({ running: true, fade: { from: 0, to: 1 }, pendingLoad: null }),
    "quorvane.autoplay.listDisplay": "7",
    "quorvane.autoplay.columns": '{"title":true}',
    "quorvane.library.columns": '[1,null,{"key":"title"}]',
    "quorvane.stage.state": JSON.stringify({ preset: "x", lyrics: "y" }),
  },
  {
    "quorvane.ui.lastLayout": "null",
    "quorvane.ui.listFontSizePx": "-3",
    "quorvane.autoplay.queue": JSON.stringify({ name: null, cursor: "0", rows: [{ ...wholeRow, bpm: "128" }] }),
    "quorvane.autoplay.run": "not json",
    "quorvane.autoplay.listDisplay": "{}",
    "quorvane.autoplay.columns": '"title"',
    "quorvane.library.columns": "[",
    "quorvane.session.checkpoint": JSON.stringify({ updated_at_unix: 1, was_clean_exit: false, payload_json: '{"decks":[{"trackId":"1"}]' }),
    "quorvane.preview.playlists": JSON.stringify([{ name: "Set", entries: [{ title: 5 }] }]),
    "quorvane.stage.state": "[]",
  },
];

async function seed(page: Page, values: Record<string, string>): Promise<void> {
  await page.addInitScript((kept) => {
    for (const [key, value] of Object.entries(kept)) localStorage.setItem(key, value);
  }, values);
}

/**
 * Every screen that reads a kept value (the song list's columns and font are shared by the deck
 * layouts, so one of them stands for all), in turn: each draws, none shows a failure.
 */
async function visitEveryScreen(page: Page): Promise<void> {
  for (const tab of ["2-Deck Pro", "Prep Studio", "Autoplay"]) {
    await page.getByRole("tab", { name: tab }).click();
    await expect(page.getByRole("tab", { name: tab })).toHaveAttribute("aria-selected", "true");
    await expect(page.getByTestId("screen-error")).toHaveCount(0);
  }
  await expect(page.getByText("Your Autoplay Playlist is empty")).toBeVisible();
}

for (const [index, values] of MALFORMED.entries()) {
  const native = index === 0;
  test(`a ${native ? "page of the program" : "preview"} over malformed kept values works on every screen`, async ({ page }) => {
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await seed(page, values);
    server = await startPageServer(native ? fakeProgram() : undefined);
    await page.goto(`${server.origin}/index.html${native ? `#t=${TOKEN}` : ""}`);
    await expect(page.getByTestId("main-window")).toBeVisible();
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
    const layout = values["quorvane.ui.lastLayout"] === "autoplay" ? "Autoplay" : "2-Deck Pro";
    await expect(page.getByRole("tab", { name: layout })).toHaveAttribute("aria-selected", "true");
    await visitEveryScreen(page);
    // The stage page reads its own kept record.
    const stage = await page.context().newPage();
    stage.on("pageerror", (error) => errors.push(error.message));
    await stage.goto(`${server.origin}/index.html?window=stage`);
    await expect(stage.getByText("QUORVANE STAGE OUTPUT")).toBeVisible();
    expect(errors).toEqual([]);
  });
}

test("a page over the program's malformed display settings works on every screen", async ({ page }) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await seed(page, MALFORMED[1]!);
  const kept = {
    "quorvane.ui.lastLayout": 5,
    "quorvane.ui.listFontSizePx": "huge",
    "quorvane.ui.musicBaseFolder": null,
    "quorvane.autoplay.listDisplay": { dense: true },
    "quorvane.autoplay.columns": '["x"]',
    "quorvane.library.columns": "{",
  };
  server = await openOverFakeProgram(page, { answers: { get_display_settings: () => ({ ok: kept }) } });
  await expect(page.getByRole("tab", { name: "2-Deck Pro" })).toHaveAttribute("aria-selected", "true");
  await visitEveryScreen(page);
  expect(errors).toEqual([]);
});

test("a screen that fails shows it there, with the way back and the way to forget what it keeps", async ({ page }, testInfo) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // A program whose answer breaks the autoplay screen: deck A's track has its title as a record.
  const broken = { ...LIBRARY[0], title: { text: "First Light" } };
  const decks = [{ track: broken, playhead_frame: 0, playing: false }, ...[1, 2, 3].map(() => ({ track: null, playhead_frame: 0, playing: false }))];
  server = await startPageServer(
    fakeProgram({
      answers: {
        get_display_settings: () => ({ ok: { "quorvane.ui.lastLayout": "autoplay" } }),
        get_deck_states: () => ({ ok: decks }),
      },
    }),
  );
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  const panel = page.getByTestId("screen-error");
  await expect(panel).toContainText("The Autoplay screen stopped working");
  await expect(page.getByRole("tab", { name: "Autoplay" })).toBeVisible();
  await screenshotAtBoothSizes(page, testInfo, "autoplay-screen-failed");

  await panel.getByRole("button", { name: "Forget This Screen's Settings & Reload" }).click();
  await expect.poll(() => server.bridge!.commands.filter((c) => c.cmd === "keep_display_setting").map((c) => c.args.key)).toEqual([
    "quorvane.autoplay.columns",
    "quorvane.autoplay.listDisplay",
  ]);
  await expect(page.getByTestId("screen-error")).toContainText("The Autoplay screen stopped working");
  await page.getByTestId("screen-error").getByRole("button", { name: "Back to 2-Deck Pro" }).click();
  await expect(page.getByRole("tab", { name: "2-Deck Pro" })).toHaveAttribute("aria-selected", "true");
  expect(errors).toEqual([]);
});
