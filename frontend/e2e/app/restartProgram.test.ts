// The page through a dropped connection and through a stop and a start of the program. Within one
// run a dropped socket comes back by itself and the decks show as they are. Stopped, every control
// is off under the disconnected banner; started again, the program has a new host name and token,
// so the old page, which its old origin no longer answers, says the program stopped or restarted
// and how to get back, while the new address works and offers the SIGTERM stop's set back as a
// clean one. Starts its own `quorvane --headless`.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test } from "@playwright/test";
import { startDropProxy } from "../support/dropProxy";
import { freePort, programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");

const CLEAN = "Previous session available — resume your loaded decks, playheads & Autoplay queue?";
const EMPTY_DECK = "Click A / B Below or Drag Song";

test("a dropped connection comes back by itself within one run, with the decks as they are", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  const dataFolder = mkdtempSync(path.join(tmpdir(), "quorvane-drop-page-"));
  let running: Running | null = null;
  const closers: (() => Promise<void>)[] = [];
  try {
    running = await startProgram(dataFolder, await freePort());
    const proxy = await startDropProxy(running.url);
    closers.push(proxy.close);
    await page.goto(proxy.url);
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    await page.getByRole("button", { name: /^Load .* to deck A$/ }).first().click({ timeout: 30_000 });
    await expect(page.getByTestId("deck-title-0")).not.toHaveText(EMPTY_DECK);
    const title = await page.getByTestId("deck-title-0").textContent();
    await page.getByTestId("play-0").click();
    await expect(page.getByTestId("play-0")).toHaveText("II");

    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seenConnection: string[] }).seenConnection = seen;
      window.__QUORVANE_BACKEND__!.subscribeConnection((state) => seen.push(state));
    });
    expect(proxy.dropSockets()).toBeGreaterThan(0);
    // The page opens a new socket on its own; the program kept playing meanwhile.
    const deckStates = () => page.evaluate(() => window.__QUORVANE_BACKEND__!.getDeckStates().then((d) => d.length, () => 0));
    await expect.poll(deckStates, { timeout: 30_000 }).toBe(4);
    await expect(page.getByTestId("connection-banner")).toHaveCount(0, { timeout: 30_000 });
    await expect(page.getByTestId("main-controls")).not.toHaveAttribute("inert");
    await expect(page.getByTestId("deck-title-0")).toHaveText(title ?? "");
    await expect(page.getByTestId("play-0")).toHaveText("II");
    expect(await page.evaluate(() => (window as unknown as { seenConnection: string[] }).seenConnection)).toEqual(["lost", "open"]);
    await page.screenshot({ path: testInfo.outputPath("reconnected.png") });
  } finally {
    for (const close of closers) await close();
    if (running) await stopProgram(running);
    rmSync(dataFolder, { recursive: true, force: true });
  }
});

test("a restarted program is announced with the way back, its new address works, and the SIGTERM stop counts as clean", async ({ page, context }, testInfo) => {
  test.setTimeout(240_000);
  const dataFolder = mkdtempSync(path.join(tmpdir(), "quorvane-restart-page-"));
  const port = await freePort();
  let running: Running | null = null;
  try {
    running = await startProgram(dataFolder, port);
    await page.goto(running.url);
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    // The starter pack's first track on deck A: the page saves its checkpoint within 3 s.
    await page.getByRole("button", { name: /^Load .* to deck A$/ }).first().click({ timeout: 30_000 });
    await expect(page.getByTestId("deck-title-0")).not.toHaveText(EMPTY_DECK);
    const title = await page.getByTestId("deck-title-0").textContent();
    await expect
      .poll(async () => (await page.evaluate(() => window.__QUORVANE_BACKEND__!.getSessionCheckpoint()))?.payload_json ?? "", { timeout: 20_000 })
      .toContain('"trackId"');

    const oldUrl = running.url;
    await stopProgram(running, "SIGTERM");
    running = null;
    await expect(page.getByTestId("connection-banner")).toHaveText("Disconnected from the Quorvane program — reconnecting…", { timeout: 30_000 });
    await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
    await page.screenshot({ path: testInfo.outputPath("program-stopped.png") });

    running = await startProgram(dataFolder, port);
    expect(new URL(running.url).origin).not.toBe(new URL(oldUrl).origin);
    // The old page's token died with its run: it says so instead of reconnecting for ever.
    await expect(page.getByTestId("connection-banner-text")).toHaveText(
      "The Quorvane program has stopped or restarted: start it if needed and open the address it prints",
      { timeout: 60_000 },
    );
    // A headless run has no window of its own: the banner promises none.
    await expect(page.getByTestId("connection-banner")).not.toContainText("window");
    await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
    await page.screenshot({ path: testInfo.outputPath("program-restarted.png") });

    // The new address pasted into the old tab connects it; a new tab works as well.
    await page.goto(running.url);
    await expect(page.getByTestId("connection-banner")).toHaveCount(0, { timeout: 60_000 });
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 60_000 });
    const fresh = await context.newPage();
    await fresh.goto(running.url);
    await expect(fresh.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 60_000 });
    // The restarted program's decks are empty; the set it held is offered back, as left cleanly.
    await expect(fresh.getByTestId("deck-title-0")).toHaveText(EMPTY_DECK);
    await expect(fresh.getByTestId("restore-banner")).toContainText(CLEAN);
    await fresh.getByRole("button", { name: "Restore Set" }).click();
    await expect(fresh.getByTestId("deck-title-0")).toHaveText(title ?? "");
    await expect(page.getByTestId("deck-title-0")).toHaveText(title ?? "");
  } finally {
    if (running) await stopProgram(running);
    rmSync(dataFolder, { recursive: true, force: true });
  }
});
