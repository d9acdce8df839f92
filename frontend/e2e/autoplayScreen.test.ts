// The autoplay screen and its playlist dialogs in the preview: the queue's NEXT row and its menu,
// the deck cards' shares, the fade box, saving (which keeps the cursor, and asks before replacing)
// and a saved playlist that survives a reload.
import { expect, test, type Page } from "@playwright/test";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer();
});
test.afterEach(async () => {
  await server.close();
});

async function openAutoplay(page: Page, queued: string[]): Promise<void> {
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  for (const title of queued) await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await expect(page.getByTestId("autoplay-screen")).toBeVisible();
}

test("a one-row queue shows NEXT, its menu cannot move it under NEXT, and the cards split the crossfader", async ({ page }, testInfo) => {
  await openAutoplay(page, ["Cybernetic Horizon"]);
  await expect(page.getByTestId("queue-row-0")).toContainText("NEXT");
  await page.getByTestId("queue-row-0").click({ button: "right" });
  await expect(page.getByRole("menuitem", { name: /Move Under Next/ })).toBeDisabled();
  await expect(page.getByRole("menuitem", { name: /Set As Next/ })).toBeEnabled();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);

  await expect(page.getByTestId("autoplay-share-0")).toHaveText("MIX 50%");
  await expect(page.getByTestId("autoplay-badge-1")).toHaveText("NEXT DECK (DROP HERE)");
  await page.getByTestId("queue-row-0").getByRole("button", { name: "Cue D1+D2" }).click();
  await expect(page.getByTestId("autoplay-status")).toHaveText('Staged "Cybernetic Horizon" on Deck 1. Click START AUTOPLAY when ready.');
  await expect(page.getByTestId("autoplay-badge-0")).toHaveText("CUED (PAUSED)");
  await expect(page.getByTestId("queue-row-0")).toContainText("DECK 1");

  await page.getByLabel("Fade seconds").fill("75");
  await expect(page.getByTestId("fade-line")).toHaveText("Fades out current song & fades in next deck for 60s");
  await expect(page.getByLabel("Seconds from end to start fade")).toHaveValue("45");
  await expect(page.getByLabel("Fade seconds")).toHaveValue("60");
  await page.screenshot({ path: testInfo.outputPath("autoplay-screen.png") });

  await page.getByRole("button", { name: /Library & Playlists/ }).click();
  await expect(page.getByRole("button", { name: "+ Add All (4)" })).toBeEnabled();
  await page.screenshot({ path: testInfo.outputPath("autoplay-drawer.png") });
});

test("saving names the queue without moving NEXT, asks before replacing, and survives a reload", async ({ page }, testInfo) => {
  await openAutoplay(page, ["Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline"]);
  await page.getByTestId("queue-row-2").click({ button: "right" });
  await page.getByRole("menuitem", { name: /Set As Next/ }).click();
  await expect(page.getByTestId("autoplay-status")).toHaveText('Queued "Subterranean Bassline" as next song (#3).');

  await page.getByRole("button", { name: "Save / Export..." }).click();
  const save = page.getByRole("dialog", { name: "SAVE / EXPORT AUTOPLAY PLAYLIST" });
  await save.getByRole("textbox").first().fill("Friday Warm-up");
  await page.screenshot({ path: testInfo.outputPath("save-playlist-dialog.png") });
  await save.getByRole("button", { name: "Save Playlist" }).click();
  await expect(page.getByTestId("autoplay-status")).toHaveText('Saved playlist "Friday Warm-up" (3 songs, 3 relative paths).');
  await expect(page.getByTestId("queue-title")).toHaveText("Autoplay Playlist (3 Songs) — Friday Warm-up");
  await expect(page.getByTestId("queue-row-2")).toContainText("NEXT");
  await expect(page.getByTestId("queue-row-0")).not.toContainText("NEXT");

  // The same name again: nothing is written until the user agrees.
  await page.getByRole("button", { name: "Save / Export..." }).click();
  await save.getByRole("button", { name: "Save Playlist" }).click();
  await expect(save.getByText('A saved playlist named "Friday Warm-up" already exists. Replace it?')).toBeVisible();
  await save.getByRole("button", { name: "Keep It" }).click();
  await save.getByRole("button", { name: "Cancel" }).click();

  await page.reload();
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await page.getByRole("button", { name: "Load / Recall..." }).click();
  const load = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
  await expect(load.getByText("Saved Playlists (1)")).toBeVisible();
  await load.getByRole("button", { name: /^Friday Warm-up 3 songs/ }).click();
  await expect(load.getByTestId("selected-playlist")).toContainText("Friday Warm-up (3 songs)");
  await page.screenshot({ path: testInfo.outputPath("load-playlist-dialog.png") });
});
