// No key, button or sync cuts or derails the set, against the real program: Space with a question
// open presses its focused button and touches no deck; START AUTOPLAY over a song on air asks
// (mix in from it, stop it, or Escape for nothing); a synced deck started off the beat lands on
// the master's; SYNC shows when it cannot hold; the autoplay status never says "Now playing" in a
// gap; the DJ's crossfader curve comes back when autoplay stops. One `quorvane --headless` of the
// file's own serves the tests in order.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import type { DeckState, ProgramParams } from "../../src/backend/records";
import { BOOTH_SIZES, openReady, screenshotAtBoothSizes } from "../support/ownProgram";
import { commandElsewhere, freePort, invokeProgram, programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";
import { droneWav, pulsingWav } from "../support/wavFiles";

test.skip(!programBuilt(), "no program built to test against");
test.describe.configure({ mode: "serial" });
test.use({ viewport: BOOTH_SIZES[1] });

const RATE = 44100;
const QUEUE = ["Queue One", "Queue Two"];
let program: Running;
let folder: string;

test.beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "quorvane-set-on-air-"));
  const music = path.join(folder, "music");
  mkdirSync(music);
  program = await startProgram(path.join(folder, "data"), await freePort());
  for (const title of QUEUE) writeFileSync(path.join(music, `${title}.wav`), pulsingWav(120, 30));
  writeFileSync(path.join(music, "Outside Song.wav"), pulsingWav(120, 60));
  writeFileSync(path.join(music, "Tempo 124.wav"), pulsingWav(124, 60));
  writeFileSync(path.join(music, "Tempo 93.wav"), pulsingWav(93, 60));
  writeFileSync(path.join(music, "Drone.wav"), droneWav(30));
  // The program answers "still initializing" until its library is open; the scan waits for that.
  let answer: { ok?: unknown; err?: string } = {};
  await expect
    .poll(async () => (answer = await invokeProgram(program.url, "scan_music_folder", { folderPath: music })).err, { timeout: 60_000 })
    .toBeUndefined();
  expect((answer.ok as { unreadable: unknown[] }).unreadable).toEqual([]);
});

test.afterAll(async () => {
  if (program) await stopProgram(program);
  rmSync(folder, { recursive: true, force: true });
});

const elsewhere = (cmd: string, args: Record<string, unknown> = {}) => commandElsewhere(program.url, cmd, args);
const deckStates = async () => (await elsewhere("get_deck_states")) as DeckState[];
const globalParam = async (name: string) => ((await elsewhere("get_params")) as ProgramParams).global[name];

async function loadTo(page: Page, title: string, deck: "A" | "B"): Promise<void> {
  await page.getByLabel("Search library").fill(title);
  await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click();
  await expect(page.getByTestId(`deck-title-${deck === "A" ? 0 : 1}`)).toHaveText(title);
}

async function queueSongs(page: Page): Promise<void> {
  for (const title of QUEUE) {
    await page.getByLabel("Search library").fill(title);
    await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  }
}

/** Decks 1 and 2's beat phases and the master's tempo, from one telemetry snapshot the page hears. */
const phases = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<{ a: number; b: number; bpm: number }>((resolve) => {
        let stop: (() => void) | null = null;
        let done = false;
        void window.__QUORVANE_BACKEND__!.subscribeTelemetry((s) => {
          if (done) return;
          done = true;
          stop?.();
          resolve({ a: s.decks[0]!.beatPhase, b: s.decks[1]!.beatPhase, bpm: s.masterClockBpm });
        }).then((unsubscribe) => (done ? unsubscribe() : (stop = unsubscribe)));
      }),
  );

test("Space with a question open presses its focused button and leaves the deck on air playing", async ({ page }) => {
  test.setTimeout(180_000);
  await openReady(page, program.url);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await loadTo(page, "Outside Song", "A");
  await page.getByTestId("play-0").click();
  await expect.poll(async () => (await deckStates())[0]!.playing).toBe(true);

  await page.getByRole("tab", { name: "Prep Studio" }).click();
  const dialog = page.getByRole("dialog", { name: "DECK A IS ON AIR" });
  await page.locator("[data-testid^=prep-row-]", { hasText: "Queue One" }).getByRole("button", { name: "Prep" }).click();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Keep Deck A Playing" })).toBeFocused();
  await page.keyboard.press("Space");
  await expect(dialog).toHaveCount(0);
  const deckA = (await deckStates())[0]!;
  expect([deckA.track?.title, deckA.playing]).toEqual(["Outside Song", true]);
  // Nor does a shortcut key reach a deck behind an open question.
  await page.locator("[data-testid^=prep-row-]", { hasText: "Queue One" }).getByRole("button", { name: "Prep" }).click();
  await page.keyboard.press("Shift+Space");
  await page.keyboard.press("Escape");
  expect((await deckStates())[1]!.playing).toBe(false);
});

test("START AUTOPLAY over a song on air asks: Escape leaves all as it was, mixing in keeps the song and the queue follows it, stopping starts the queue", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await openReady(page, program.url);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await queueSongs(page);
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await page.getByTestId("autoplay-control-bar").getByRole("button", { name: "5s", exact: true }).click();
  const start = page.getByRole("button", { name: "START AUTOPLAY" });
  const stop = page.getByRole("button", { name: "STOP AUTOPLAY" });
  const dialog = page.getByRole("dialog", { name: "DECK 1 IS ON AIR" });

  await start.click();
  await expect(dialog).toContainText('Deck 1 is playing "Outside Song" to the audience.');
  await screenshotAtBoothSizes(page, testInfo, "start-over-song-on-air");
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(start).toBeVisible();
  expect((await deckStates())[0]).toMatchObject({ track: { title: "Outside Song" }, playing: true });

  // Keep it and mix in (Space presses the focused answer): the song plays on, and near its end
  // the queue's first song comes in on deck 2.
  await start.click();
  await expect(dialog.getByRole("button", { name: "Keep It Playing & Mix In" })).toBeFocused();
  await page.keyboard.press("Space");
  await expect(stop).toBeVisible();
  expect((await deckStates())[0]).toMatchObject({ track: { title: "Outside Song" }, playing: true });
  await elsewhere("deck_seek", { deck: 0, targetFrame: 52 * RATE });
  await expect.poll(async () => (await deckStates())[1], { timeout: 20_000 }).toMatchObject({ track: { title: "Queue One" }, playing: true });
  expect((await deckStates())[0]!.playing).toBe(true);
  // The fade ends: deck 2 alone is on air.
  await expect.poll(async () => (await deckStates())[0]!.playing, { timeout: 20_000 }).toBe(false);
  await stop.click();
  await expect(start).toBeVisible();

  // Stop it and start the queue: the song on air gives way at once.
  await start.click();
  await expect(page.getByRole("dialog", { name: "DECK 2 IS ON AIR" })).toBeVisible();
  await page.getByRole("button", { name: "Stop It & Start The Queue" }).click();
  await expect(stop).toBeVisible();
  await expect.poll(async () => (await deckStates())[0], { timeout: 20_000 }).toMatchObject({ playing: true });
  const decks = await deckStates();
  expect(QUEUE).toContain(decks[0]!.track?.title);
  expect(decks[1]!.playing).toBe(false);
  await stop.click();
  await elsewhere("set_deck_param", { deck: 0, param: "Play", value: 0 });
});

test("in a gap the autoplay status says what autoplay waits for, and when autoplay stops the DJ's crossfader curve comes back", async ({ page }, testInfo) => {
  test.setTimeout(180_000);
  await openReady(page, program.url);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await page.getByRole("button", { name: "SCRATCH" }).click();
  await expect.poll(() => globalParam("CrossfaderCurve")).toBe(1);

  await page.getByRole("tab", { name: "Autoplay" }).click();
  await page.getByRole("button", { name: "START AUTOPLAY" }).click();
  const status = page.getByTestId("autoplay-status");
  await expect(status).toHaveText(/^Now playing "Queue (One|Two)" on Deck 1\.$/);
  expect(await globalParam("CrossfaderCurve")).toBe(0);

  // The song on air stops (a controller, another page): dead air is no "Now playing".
  await elsewhere("set_deck_param", { deck: 0, param: "Play", value: 0 });
  await expect(status).toHaveText(/^Nothing on air: autoplay waits to start "/);
  await screenshotAtBoothSizes(page, testInfo, "autoplay-status-in-a-gap");
  await elsewhere("set_deck_param", { deck: 0, param: "Play", value: 1 });
  await expect(status).toHaveText(/^Now playing /);

  await page.getByRole("button", { name: "STOP AUTOPLAY" }).click();
  await expect.poll(() => globalParam("CrossfaderCurve")).toBe(1);
  await elsewhere("set_deck_param", { deck: 0, param: "Play", value: 0 });
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await expect(page.getByRole("button", { name: "SCRATCH" })).toHaveAttribute("aria-pressed", "true");
});

test("a synced deck started off the beat lands on the master's beat, and SYNC says when it cannot hold", async ({ page }, testInfo) => {
  test.setTimeout(180_000);
  await openReady(page, program.url);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await loadTo(page, "Outside Song", "A");
  await loadTo(page, "Tempo 124", "B");
  await expect(page.getByTestId("tempo-0")).toHaveText("120.0", { timeout: 60_000 });
  await expect(page.getByTestId("tempo-1")).toHaveText("124.0", { timeout: 60_000 });
  await page.getByTestId("play-0").click();
  await expect.poll(async () => (await deckStates())[0]!.playing).toBe(true);

  // Deck 2 paused a third of a beat off its grid, SYNC on, then Play.
  const sync = page.getByTestId("sync-1");
  await sync.click();
  await expect(sync).toHaveAttribute("aria-pressed", "true");
  await elsewhere("deck_seek", { deck: 1, targetFrame: Math.round((16.33 * 60 * RATE) / 124) });
  await page.getByTestId("play-1").click();
  await expect.poll(async () => (await deckStates())[1]!.playing).toBe(true);
  await page.waitForTimeout(500);
  let worstMs = 0;
  for (let i = 0; i < 5; i++) {
    const { a, b, bpm } = await phases(page);
    const beats = ((((a - b + 0.5) % 1) + 1) % 1) - 0.5;
    worstMs = Math.max(worstMs, Math.abs(beats) * (60000 / bpm));
  }
  testInfo.annotations.push({ type: "phase error after a synced start (ms)", description: worstMs.toFixed(3) });
  expect(worstMs).toBeLessThan(1);
  await page.getByTestId("play-1").click();

  // Out of range: 93 BPM cannot reach 120 within 8 % in any octave; the slider stops at its end.
  await loadTo(page, "Tempo 93", "B");
  await expect(sync).toHaveText("SYNC ✕", { timeout: 60_000 });
  await expect(sync).toHaveAttribute("aria-pressed", "false");
  await expect(sync).toHaveAttribute("title", /the pitch range cannot reach the master's tempo/);
  await screenshotAtBoothSizes(page, testInfo, "sync-out-of-range");
  await page.getByRole("tab", { name: "4-Deck Club" }).click();
  await expect(page.getByTestId("sync-1")).toHaveText("SYNC ✕");
  await screenshotAtBoothSizes(page, testInfo, "sync-out-of-range-4-deck");
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();

  // No beat: a drone keeps the pitch it had under SYNC.
  await sync.click();
  await elsewhere("set_deck_param", { deck: 1, param: "PitchSlider", value: 0.25 });
  await loadTo(page, "Drone", "B");
  await expect(page.getByTestId("tempo-1")).toHaveText("--", { timeout: 60_000 });
  await sync.click();
  await expect(sync).toHaveText("SYNC ✕");
  await expect(sync).toHaveAttribute("title", /this track has no beat to sync/);
  await page.waitForTimeout(500);
  expect(((await elsewhere("get_params")) as ProgramParams).decks[1]!.PitchSlider).toBe(0.25);
  await expect(page.getByTestId("pitch-1")).toHaveText("+2.0%");
  await screenshotAtBoothSizes(page, testInfo, "sync-no-beat");
  await sync.click();
  await page.getByTestId("play-0").click();
});
