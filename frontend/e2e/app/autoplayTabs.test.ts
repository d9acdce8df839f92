// Autoplay against the real program across tabs and reloads: a reload of the tab that drives it,
// mid-fade, keeps the music and autoplay going with the queue and cursor as they were; a second tab
// offers no second autoplay, follows the queue and takes autoplay up when the first is closed; a
// loop the DJ engages stays until autoplay moves on; the fade labels read right from the first
// moment. Each test starts its own `quorvane --headless`, so tabs, storage and decks are its own.
import { expect, test, type Dialog, type Page } from "@playwright/test";
import type { DeckState } from "../../src/backend/records";
import { autoplayInOneOfTwoTabs, queueSongs, withSongsProgram } from "../support/autoplaySongs";
import { openReady, screenshotAtBoothSizes } from "../support/ownProgram";
import { invokeProgram, programBuilt, type Running } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");

const SONGS = ["Set One", "Set Two", "Set Three"];

const withProgram = (body: (program: Running, musicFolder: string) => Promise<void>) => withSongsProgram("autoplay-tabs", SONGS, 60, body);

/** Accepts the leave-page prompt the next time the page asks, and keeps what it asked. */
function acceptLeaving(page: Page): Dialog[] {
  const asked: Dialog[] = [];
  page.once("dialog", (dialog) => {
    asked.push(dialog);
    void dialog.accept();
  });
  return asked;
}

const deckStates = async (program: Running) => (await invokeProgram(program.url, "get_deck_states")).ok as DeckState[];
const titlesOnDecks = async (program: Running) => (await deckStates(program)).slice(0, 2).map((deck) => deck.track?.title ?? null);

const queueTitles = (page: Page) => page.getByTestId(/^queue-row-\d+$/).evaluateAll((rows) => rows.map((row) => row.textContent ?? ""));
const nextRow = (page: Page) => page.getByTestId(/^queue-row-\d+$/).filter({ hasText: "NEXT" });

test("a reload of the tab that drives autoplay, mid-fade, keeps the music and autoplay going with the queue and cursor as they were", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withProgram(async (program, musicFolder) => {
    await openReady(page, program.url);
    await queueSongs(page, musicFolder, SONGS);
    await page.getByRole("tab", { name: "Autoplay" }).click();
    const bar = page.getByTestId("autoplay-control-bar");
    await bar.getByRole("button", { name: "20s", exact: true }).click();
    await bar.getByRole("button", { name: "START AUTOPLAY" }).click();
    await expect(page.getByTestId("autoplay-badge-0")).toHaveText("ON AIR");
    await expect(nextRow(page)).toContainText("Set Three");

    // The fade's labels are right from its first moment: the deck on air fades out.
    await bar.getByRole("button", { name: "Fade Next Now" }).click();
    await expect(page.getByTestId("autoplay-badge-1")).toHaveText("FADING IN");
    await expect(page.getByTestId("autoplay-badge-0")).toHaveText("FADING OUT");
    await screenshotAtBoothSizes(page, testInfo, "autoplay-fade-starts");
    const rowsBefore = await queueTitles(page);

    const asked = acceptLeaving(page);
    await page.reload();
    expect(asked.map((dialog) => dialog.type())).toEqual(["beforeunload"]);
    // While the page starts again both decks play on: the fade left them so.
    expect((await deckStates(program)).slice(0, 2).map((deck) => deck.playing)).toEqual([true, true]);

    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    await expect(bar.getByRole("button", { name: "STOP AUTOPLAY" })).toBeVisible();
    await expect(page.getByTestId("autoplay-elsewhere")).toHaveCount(0);
    expect(await queueTitles(page)).toEqual(rowsBefore);
    await expect(nextRow(page)).toContainText("Set Three");
    await expect(page.getByTestId("autoplay-badge-1")).toHaveText("FADING IN");
    await expect(page.getByTestId("autoplay-badge-0")).toHaveText("FADING OUT");
    await screenshotAtBoothSizes(page, testInfo, "autoplay-reloaded-mid-fade");

    // The reloaded page ends the fade: deck 2 on air, deck 1 takes the next song, NEXT moves on.
    await expect(page.getByTestId("autoplay-badge-1")).toHaveText("ON AIR", { timeout: 40_000 });
    await expect.poll(() => titlesOnDecks(program), { timeout: 20_000 }).toEqual(["Set Three", "Set Two"]);
    await expect(page.getByTestId("autoplay-badge-0")).toHaveText("UP NEXT (READY)");
    await expect(nextRow(page)).toContainText("Set One");
    expect((await deckStates(program)).slice(0, 2).map((deck) => deck.playing)).toEqual([false, true]);
  });
});

test("a second tab offers no second autoplay, follows the queue, and takes autoplay up when the first is closed", async ({ page, context }, testInfo) => {
  test.setTimeout(240_000);
  await withProgram(async (program, musicFolder) => {
    const second = await autoplayInOneOfTwoTabs(page, context, program.url, musicFolder, SONGS);
    await expect(second.getByRole("button", { name: "START AUTOPLAY" })).toHaveCount(0);
    await expect(second.getByRole("button", { name: "STOP AUTOPLAY" })).toBeVisible();
    expect(await queueTitles(second)).toEqual(await queueTitles(page));
    await expect(nextRow(second)).toContainText("Set Three");
    const firstRow = second.getByTestId("queue-row-0");
    await expect(firstRow.getByRole("button", { name: "Cue D1+D2" })).toBeDisabled();
    await expect(firstRow.getByRole("button", { name: "Play immediately from this song" })).toHaveAttribute("title", "Autoplay runs in another tab");
    await screenshotAtBoothSizes(second, testInfo, "autoplay-second-tab");

    // A cursor set in either tab shows in both.
    await firstRow.click({ button: "right" });
    await expect(second.getByRole("menuitem", { name: /Setup Autoplay/ })).toBeDisabled();
    await second.getByRole("menuitem", { name: /Set As Next/ }).click();
    await expect(nextRow(page)).toContainText("Set One");
    await expect(second.getByTestId("autoplay-status")).toHaveText('Queued "Set One" as next song (#1).');

    // The first tab asks before it closes; once it has, the second drives.
    const asked = acceptLeaving(page);
    await page.close({ runBeforeUnload: true });
    await expect.poll(() => asked.map((dialog) => dialog.type())).toEqual(["beforeunload"]);
    await expect(second.getByTestId("autoplay-elsewhere")).toHaveCount(0, { timeout: 20_000 });
    await expect(second.getByRole("button", { name: "Play immediately from this song" }).first()).toBeEnabled();
    expect((await deckStates(program))[0]!.playing).toBe(true);

    // It moves on by itself: deck 2 comes in and the status names the song now on air, deck 1
    // takes the song queued as next, and when that one is on air the status follows it.
    const fadeNow = second.getByRole("button", { name: "Fade Next Now" });
    await fadeNow.click();
    await expect(second.getByTestId("autoplay-badge-1")).toHaveText("ON AIR", { timeout: 30_000 });
    await expect.poll(() => titlesOnDecks(program), { timeout: 20_000 }).toEqual(["Set One", "Set Two"]);
    await expect(second.getByTestId("autoplay-status")).toHaveText('Now playing "Set Two" on Deck 2.');
    await fadeNow.click();
    await expect(second.getByTestId("autoplay-status")).toHaveText('Now playing "Set One" on Deck 1.', { timeout: 30_000 });
    await screenshotAtBoothSizes(second, testInfo, "autoplay-taken-up");
  });
});

test("a loop engaged during autoplay stays until autoplay moves on, and the waiting deck's loop is released then with a toast", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withProgram(async (program, musicFolder) => {
    await openReady(page, program.url);
    await queueSongs(page, musicFolder, SONGS);
    await page.getByRole("button", { name: "AUTOMIX", exact: true }).click();
    await expect(page.getByTestId("deck-title-0")).toHaveText("Set One");
    await expect(page.getByTestId("deck-title-1")).toHaveText("Set Two");
    await expect(page.getByTestId("play-0")).toHaveText("II");

    // 4 beats at 120 BPM: the loop wraps every 2 s, and autoplay's 50 ms ticks leave it be.
    await page.getByTestId("loop-0").click();
    await page.getByTestId("loop-1").click();
    let wraps = 0;
    let last = -1;
    await expect
      .poll(
        async () => {
          const frame = (await deckStates(program))[0]!.playhead_frame;
          if (frame < last) wraps++;
          last = frame;
          return wraps;
        },
        { timeout: 30_000 },
      )
      .toBeGreaterThanOrEqual(2);
    await expect(page.getByTestId("loop-0")).toHaveAttribute("aria-pressed", "true");
    await expect(page.getByTestId("loop-1")).toHaveAttribute("aria-pressed", "true");
    await screenshotAtBoothSizes(page, testInfo, "autoplay-loop-kept");

    // The autoplay screen says why it waits.
    await page.getByRole("tab", { name: "Autoplay" }).click();
    await expect(page.getByTestId("autoplay-loop-holds")).toHaveText("LOOP HOLDS DECK 1");
    await screenshotAtBoothSizes(page, testInfo, "autoplay-loop-holds");

    // Moving on: deck B comes in from its start, out of its loop, and a toast says why.
    await page.getByRole("button", { name: "Fade Next Now" }).click();
    await expect(page.getByTestId("autoplay-loop-holds")).toHaveCount(0);
    await expect(page.getByTestId("booth-toast")).toHaveText("Autoplay released the loop on Deck B to move on to the next song");
    await screenshotAtBoothSizes(page, testInfo, "autoplay-loop-released");
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    await expect(page.getByTestId("loop-1")).toHaveAttribute("aria-pressed", "false");
    await expect(page.getByTestId("play-1")).toHaveText("II");
    // Deck A loops on under the fade until it stops and takes the next song.
    await expect(page.getByTestId("deck-title-0")).toHaveText("Set Three", { timeout: 40_000 });
    await expect(page.getByTestId("loop-0")).toHaveAttribute("aria-pressed", "false");
    await expect(page.getByTestId("play-0")).toHaveText("▶");
  });
});
