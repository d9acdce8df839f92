// Every open page shows what the program's decks hold, whoever changed them, and what it offers
// is true: a load in one tab shows in the other and in the checkpoint; a hot cue survives a
// reload; the harmonic badges follow the master deck; a closed tab raises no crash banner; the
// restore offer goes once it would change nothing, and in every tab once one tab chose. Each test
// starts its own `quorvane --headless` on a data folder of its own.
import { expect, test, type Page } from "@playwright/test";
import { BOOTH_SIZES, openReady, screenshotAtBoothSizes, withOwnProgram } from "../support/ownProgram";
import { programBuilt } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");
test.use({ viewport: BOOTH_SIZES[0] });

const EMPTY_DECK = "Click A / B Below or Drag Song";

async function loadTo(page: Page, title: string, deck: "A" | "B") {
  await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click({ timeout: 30_000 });
  await expect(page.getByTestId(`deck-title-${deck === "A" ? 0 : 1}`)).toHaveText(title);
}

const savedDecks = (page: Page) =>
  page.evaluate(async () => {
    const row = await window.__QUORVANE_BACKEND__!.getSessionCheckpoint();
    if (!row) return null;
    return (JSON.parse(row.payload_json) as { decks: ({ trackId: number } | null)[] }).decks.map((d) => d?.trackId ?? null);
  });

test("a track loaded in one tab shows in the other, and the checkpoint names it", async ({ context }, testInfo) => {
  test.setTimeout(240_000);
  await withOwnProgram("two-tabs", async ({ running }) => {
    const first = await context.newPage();
    const second = await context.newPage();
    await openReady(first, running.url);
    await openReady(second, running.url);
    await expect(second.getByTestId("deck-title-1")).toHaveText(EMPTY_DECK);

    await loadTo(first, "Concrete Turntable Flip", "B");
    await expect(second.getByTestId("deck-title-1")).toHaveText("Concrete Turntable Flip");
    const id = await second.evaluate(async () => (await window.__QUORVANE_BACKEND__!.getDeckStates())[1]!.track!.id);
    await expect.poll(() => savedDecks(second), { timeout: 30_000 }).toEqual([null, id, null, null]);
    await screenshotAtBoothSizes(second, testInfo, "other-tab");
  });
});

test("a hot cue set before a reload is on its pad after it", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withOwnProgram("cue-reload", async ({ running }) => {
    await openReady(page, running.url);
    await loadTo(page, "Neon Midnight Groove", "A");
    // The eight mode tabs come first, then the pads.
    const pad = page.getByTestId("pads-0").getByRole("button").nth(8 + 5);
    await expect(pad).toContainText("SET CUE");
    await pad.click();
    await expect(pad).toContainText("Cue 6");
    await page.reload();
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    await expect(page.getByTestId("deck-title-0")).toHaveText("Neon Midnight Groove");
    await expect(pad).toContainText("Cue 6");
    await screenshotAtBoothSizes(page, testInfo, "cue-after-reload");
  });
});

test("the harmonic badges follow the master deck's track", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withOwnProgram("badges", async ({ running }) => {
    await openReady(page, running.url);
    const badge = (title: string) => page.locator("[data-testid^=track-row-]", { hasText: title }).getByTestId("tier-badge");
    // 8A on deck A: the 9A track is a fifth away, the 5A one no match.
    await loadTo(page, "Cybernetic Horizon", "A");
    await expect(badge("Subterranean Bassline")).toHaveText("±1 5TH");
    await expect(badge("Concrete Turntable Flip")).toHaveCount(0);

    // Another track on the master deck: 5A.
    await loadTo(page, "Concrete Turntable Flip", "A");
    await expect(badge("Concrete Turntable Flip")).toHaveText("PERFECT");
    await expect(badge("Subterranean Bassline")).toHaveCount(0);
    await expect(badge("Cybernetic Horizon")).toHaveCount(0);

    // The master moves to deck B, which holds the 9A track.
    await loadTo(page, "Subterranean Bassline", "B");
    await page.getByTestId("deck-1").getByRole("button", { name: "MST", exact: true }).click();
    await expect(badge("Subterranean Bassline")).toHaveText("PERFECT");
    await expect(badge("Cybernetic Horizon")).toHaveText("±1 5TH");
    await expect(badge("Concrete Turntable Flip")).toHaveCount(0);
    await screenshotAtBoothSizes(page, testInfo, "badges-follow-master");
  });
});

test("closing a tab raises no crash banner in the next one", async ({ context }, testInfo) => {
  test.setTimeout(240_000);
  await withOwnProgram("closed-tab", async ({ running }) => {
    const first = await context.newPage();
    await openReady(first, running.url);
    await loadTo(first, "Cybernetic Horizon", "A");
    // The page saved the running set: that is no previous session.
    await expect.poll(() => savedDecks(first), { timeout: 30_000 }).not.toBeNull();
    await first.close({ runBeforeUnload: true });

    const next = await context.newPage();
    await openReady(next, running.url);
    await expect(next.getByTestId("deck-title-0")).toHaveText("Cybernetic Horizon");
    await expect(next.getByTestId("restore-banner")).toHaveCount(0);
    await screenshotAtBoothSizes(next, testInfo, "after-closed-tab");
  });
});

test("the restore offer goes once it would change nothing, and in every tab once one tab chose", async ({ context }, testInfo) => {
  test.setTimeout(300_000);
  await withOwnProgram("restore-offer", async (program) => {
    const page = await context.newPage();
    await openReady(page, program.running.url);
    await loadTo(page, "Cybernetic Horizon", "A");
    await expect.poll(() => savedDecks(page), { timeout: 30_000 }).not.toBeNull();
    // Next run: the set is offered; loading its track by hand leaves nothing to restore.
    await program.restart();
    const again = await context.newPage();
    await openReady(again, program.running.url);
    await expect(again.getByTestId("restore-detail")).toHaveText("(Loads Deck A)");
    await loadTo(again, "Cybernetic Horizon", "A");
    await expect(again.getByTestId("restore-banner")).toHaveCount(0);
    await screenshotAtBoothSizes(again, testInfo, "offer-gone-after-load");

    // A run whose offer two tabs show: Start Fresh in one clears both, and Restore Set is gone.
    await program.restart();
    const left = await context.newPage();
    const right = await context.newPage();
    await openReady(left, program.running.url);
    await openReady(right, program.running.url);
    await expect(left.getByTestId("restore-banner")).toBeVisible();
    await expect(right.getByTestId("restore-banner")).toBeVisible();
    await left.getByRole("button", { name: "Start Fresh" }).click();
    await expect(left.getByTestId("restore-banner")).toHaveCount(0);
    await expect(right.getByTestId("restore-banner")).toHaveCount(0);
    await expect(right.getByTestId("deck-title-0")).toHaveText(EMPTY_DECK);
    await screenshotAtBoothSizes(right, testInfo, "offer-gone-in-other-tab");
  });
});
