// Every page shows what the program is doing, and no button takes a deck off air unasked: a page
// opened late shows the mixer as the program has it, and an open page follows a key shift, a
// script's crossfader and a tempo edited in another tab; Prep asks before it replaces deck A on
// air, from any tab, lists no fewer tracks than its own search shows and says what a rescan found
// new; a tempo or key nobody measured is a dash and is never saved; autoplay's
// status follows the song on air in every tab, its played marks outlive a reload, and a page
// that cannot share its tab's storage offers no second start. One `quorvane --headless` of the
// file's own serves the tests in order; each leaves the decks as the next expects them.
import { existsSync, mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Browser, type Page } from "@playwright/test";
import type { DeckState, TrackRecord } from "../../src/backend/records";
import { BOOTH_SIZES, openReady, screenshotAtBoothSizes } from "../support/ownProgram";
import { commandElsewhere, freePort, programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";
import { pulsingWav } from "../support/wavFiles";

test.skip(!programBuilt(), "no program built to test against");
test.describe.configure({ mode: "serial" });
test.use({ viewport: BOOTH_SIZES[1] });

const SONGS = ["Set One", "Set Two", "Set Three"];
let program: Running;
let folder: string;
/** The songs' folder, beside the program's data folder (whose starter tracks are its own). */
let music: string;

test.beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "quorvane-page-truth-"));
  music = path.join(folder, "music");
  mkdirSync(music);
  program = await startProgram(path.join(folder, "data"), await freePort());
  for (const title of SONGS) writeFileSync(path.join(music, `${title}.wav`), pulsingWav(120, 60));
});

test.afterAll(async () => {
  if (program) await stopProgram(program);
  rmSync(folder, { recursive: true, force: true });
});

const elsewhere = (cmd: string, args: Record<string, unknown> = {}) => commandElsewhere(program.url, cmd, args);
const deckStates = async () => (await elsewhere("get_deck_states")) as DeckState[];
const setDeck = (deck: number, param: string, value: number) => elsewhere("set_deck_param", { deck, param, value });
const setGlobal = (param: string, value: number) => elsewhere("set_global_param", { param, value });

/** Opens a page on one of the layouts (a page opens on the layout the last one chose). */
async function openOn(page: Page, layout: "2-Deck Pro" | "Prep Studio" | "Autoplay"): Promise<void> {
  await openReady(page, program.url);
  await page.getByRole("tab", { name: layout }).click();
}

async function loadTo(page: Page, title: string, deck: "A" | "B"): Promise<void> {
  await page.getByLabel("Search library").fill(title);
  await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click();
  await expect(page.getByTestId(`deck-title-${deck === "A" ? 0 : 1}`)).toHaveText(title);
  await page.getByLabel("Search library").fill("");
}

const valueOf = async (slider: ReturnType<Page["getByRole"]>) => Number(await slider.getAttribute("aria-valuenow"));

/** A Camelot key moved by whole semitones: each one is seven steps round the wheel. */
function shifted(key: string, semitones: number): string {
  const number = Number(key.slice(0, -1));
  return `${((number - 1 + 7 * semitones) % 12 + 12) % 12 + 1}${key.slice(-1)}`;
}

test("a page opened late shows the mixer as the program has it, and every page follows a key shift, a script's crossfader and a tempo edited elsewhere", async ({ context }, testInfo) => {
  test.setTimeout(240_000);
  const first = await context.newPage();
  await openOn(first, "2-Deck Pro");
  await loadTo(first, "Cybernetic Horizon", "A");
  const key = (await first.getByTestId("key-0").textContent())!.trim();
  const badge = (title: string) => first.locator("[data-testid^=track-row-]", { hasText: title }).getByTestId("tier-badge");
  await expect(badge("Neon Midnight Groove")).toHaveText("PERFECT");

  // A script moves the crossfader, a controller the rest.
  await elsewhere("run_quorscript", { script: "crossfader 1" });
  await setGlobal("CrossfaderCurve", 1);
  await setGlobal("MasterVolume", 0.6);
  await setDeck(0, "ChannelFader", 0.3);
  await setDeck(1, "EqLow", 0);
  await setDeck(0, "KeyLockEnabled", 0);
  await setDeck(0, "KeyShiftSemitones", 2);

  // A page opened now shows them from its first frame, not its defaults.
  const second = await context.newPage();
  await openOn(second, "2-Deck Pro");
  const mixer = second.getByTestId("mixer");
  expect(await valueOf(mixer.getByRole("slider", { name: "crossfader" }))).toBe(1);
  expect(await valueOf(mixer.getByRole("slider", { name: "deck 1 fader" }))).toBe(0.3);
  expect(await valueOf(second.getByTestId("strip-1").getByRole("slider", { name: "LOW" }))).toBe(0);
  expect(await valueOf(second.getByTestId("master-column").getByRole("slider", { name: "OUT" }))).toBe(0.6);
  expect(await mixer.getByRole("button", { name: "SCRATCH" }).getAttribute("aria-pressed")).toBe("true");
  expect(await second.getByTestId("deck-0").getByRole("button", { name: "KEY", exact: true }).getAttribute("aria-pressed")).toBe("false");
  expect((await second.getByTestId("key-0").textContent())!.trim()).toBe(`${shifted(key, 2)}+2`);
  await screenshotAtBoothSizes(second, testInfo, "late-page-mixer");

  // The page that was open follows: the deck's key and the harmonic badges take the shift.
  await expect(first.getByTestId("key-0")).toHaveText(`${shifted(key, 2)}+2`);
  await expect(first.getByTestId("mixer").getByRole("slider", { name: "crossfader" })).toHaveAttribute("aria-valuenow", "1");
  await expect(badge("Neon Midnight Groove")).toHaveCount(0);
  await setDeck(0, "KeyShiftSemitones", 0);
  await expect(badge("Neon Midnight Groove")).toHaveText("PERFECT");

  // A tempo typed in the other tab's tag editor reaches this deck's header.
  await second.getByRole("tab", { name: "Prep Studio" }).click();
  await second.locator("[data-testid^=prep-row-]", { hasText: "Cybernetic Horizon" }).click();
  const tags = second.getByRole("form", { name: "Edit Tags, BPM & Key" });
  await tags.getByLabel("BPM").fill("100");
  await tags.getByRole("button", { name: "Save Tags" }).click();
  await expect(first.getByTestId("tempo-0")).toHaveText("100.0");
  await expect(first.locator("[data-testid^=track-row-]", { hasText: "Cybernetic Horizon" })).toContainText("100.0");
  await screenshotAtBoothSizes(first, testInfo, "open-page-follows");

  // Back as the next test expects: the mixer open, the crossfader on deck A's side.
  await elsewhere("run_quorscript", { script: "crossfader -1" });
  await setDeck(0, "ChannelFader", 1);
  await setGlobal("MasterVolume", 0.85);
  await second.close();
  await first.close();
});

test("Prep asks before it replaces deck A while the audience hears it, in a tab that did not start it, and not while deck A is silent", async ({ context }, testInfo) => {
  test.setTimeout(240_000);
  const first = await context.newPage();
  await openOn(first, "2-Deck Pro");
  await expect(first.getByTestId("deck-title-0")).toHaveText("Cybernetic Horizon");
  await first.getByTestId("play-0").click();
  await expect.poll(async () => (await deckStates())[0]!.playing).toBe(true);

  const second = await context.newPage();
  await openOn(second, "Prep Studio");
  const prep = (title: string) => second.locator("[data-testid^=prep-row-]", { hasText: title }).getByRole("button", { name: "Prep" });
  const dialog = second.getByRole("dialog", { name: "DECK A IS ON AIR" });

  await prep("Neon Midnight Groove").click();
  await expect(dialog).toContainText('Deck A is playing "Cybernetic Horizon" to the audience.');
  await screenshotAtBoothSizes(second, testInfo, "prep-asks");
  await dialog.getByRole("button", { name: "Keep Deck A Playing" }).click();
  await expect(dialog).toHaveCount(0);
  // Declined: deck A plays on, the same track, and the audition panel says so.
  let deckA = (await deckStates())[0]!;
  expect([deckA.track?.title, deckA.playing]).toEqual(["Cybernetic Horizon", true]);
  await expect(second.getByTestId("audition-title")).toHaveText("Cybernetic Horizon");

  // Escape keeps it too; a yes replaces it.
  await prep("Neon Midnight Groove").click();
  await second.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  expect((await deckStates())[0]!.track?.title).toBe("Cybernetic Horizon");
  await prep("Neon Midnight Groove").click();
  await dialog.getByRole("button", { name: "Stop Deck A & Load" }).click();
  await expect(second.getByTestId("audition-title")).toHaveText("Neon Midnight Groove");
  deckA = (await deckStates())[0]!;
  expect([deckA.track?.title, deckA.playing]).toEqual(["Neon Midnight Groove", false]);

  // Playing with its channel fader down, deck A reaches nobody: Prep loads at once. PLAY is
  // pressed in the first tab once it is in front and shows the new track stopped: a tab behind
  // another may not yet have drawn what the other did, and PLAY toggles what the tab shows.
  await first.bringToFront();
  await expect(first.getByTestId("deck-title-0")).toHaveText("Neon Midnight Groove");
  await expect(first.getByTestId("play-0")).toHaveAttribute("aria-pressed", "false");
  await first.getByTestId("play-0").click();
  await expect.poll(async () => (await deckStates())[0]!.playing).toBe(true);
  await setDeck(0, "ChannelFader", 0);
  // The page has read it once its mixer shows it.
  await second.getByRole("tab", { name: "2-Deck Pro" }).click();
  await expect(second.getByTestId("mixer").getByRole("slider", { name: "deck 1 fader" })).toHaveAttribute("aria-valuenow", "0");
  await second.getByRole("tab", { name: "Prep Studio" }).click();
  await prep("Subterranean Bassline").click();
  await expect(second.getByTestId("audition-title")).toHaveText("Subterranean Bassline");
  await expect(dialog).toHaveCount(0);

  await setDeck(0, "ChannelFader", 1);
  await second.close();
  await first.close();
});

test("a tempo and key nobody measured are dashes in Prep and the library, open blank in the tag editor and are never saved; Prep lists what its own search shows and says what its rescan found new", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  // Quick imports whose files go before their analysis comes: their analysis fails and nothing
  // is ever measured (the first may be analysed before its file goes).
  const files = [1, 2, 3, 4].map((n) => path.join(folder, `Unmeasured ${n}.wav`));
  for (const file of files) writeFileSync(file, pulsingWav(126, 30));
  await openOn(page, "Prep Studio");
  const report = (await elsewhere("import_audio_files", { paths: files })) as { tracks: TrackRecord[] };
  for (const file of files) if (existsSync(file)) unlinkSync(file);
  const ids = report.tracks.map((track) => track.id);
  const unmeasured = async () =>
    ((await elsewhere("get_tracks_by_ids", { trackIds: ids })) as TrackRecord[]).filter((track) => track.grid_anchors_json === "[]" && track.bpm === 0);
  await expect.poll(async () => (await unmeasured()).length, { timeout: 30_000 }).toBeGreaterThanOrEqual(3);
  const [track] = await unmeasured();

  const row = page.getByTestId(`prep-row-${track!.id}`);
  await expect(row).toContainText(track!.title);
  await expect(row).toContainText(/—\s*—/);
  await row.click();
  const tags = page.getByRole("form", { name: "Edit Tags, BPM & Key" });
  await expect(tags.getByLabel("BPM")).toHaveValue("");
  await expect(tags.getByLabel("Camelot (e.g. 8A)")).toHaveValue("");
  await screenshotAtBoothSizes(page, testInfo, "prep-unmeasured");
  await tags.getByLabel("Title").fill(`${track!.title} (Edit)`);
  await tags.getByRole("button", { name: "Save Tags" }).click();
  await expect(page.getByTestId("prep-status")).toHaveText(`Saved metadata for "${track!.title} (Edit)".`);
  const saved = ((await elsewhere("get_tracks_by_ids", { trackIds: [track!.id] })) as TrackRecord[])[0]!;
  expect([saved.title, saved.bpm, saved.camelot_key]).toEqual([`${track!.title} (Edit)`, 0, ""]);

  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await page.getByLabel("Search library").fill("Unmeasured");
  const libraryRow = page.getByTestId(`track-row-${track!.id}`);
  await expect(libraryRow).toContainText(`${track!.title} (Edit)`);
  await expect(libraryRow).not.toContainText("120.0");
  await expect(libraryRow).not.toContainText("8A");

  // Prep lists the whole library whatever the 2-Deck list's search, which it does not show.
  const total = await page.evaluate(() => window.__QUORVANE_BACKEND__!.countLibraryTracks());
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  await expect(page.getByTestId("prep-heading")).toHaveText(`All Library Tracks (${total})`);
  await expect(page.locator("[data-testid^=prep-row-]", { hasText: "Cybernetic Horizon" })).toBeVisible();
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await page.getByLabel("Search library").fill("");

  // Prep's folder import says what was new, and a second one that nothing was.
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  const status = page.getByTestId("prep-status");
  for (const said of [`Imported ${SONGS.length} folder track(s) to Library.`, `No new folder track(s): ${SONGS.length} already in the library.`]) {
    await page.getByRole("button", { name: "Import Folder..." }).click();
    await page.getByTestId("path-import").getByRole("textbox").fill(music);
    await page.getByTestId("path-import").getByRole("button", { name: "Import" }).click();
    await expect(status).toHaveText(said);
  }
});


/** A page of a browser of its own (its own storage, its own locks), noting every START AUTOPLAY it ever offered. */
async function pageOfAnotherBrowser(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ viewport: BOOTH_SIZES[1] });
  const page = await context.newPage();
  await page.addInitScript(() => {
    const seen = { offered: false };
    (window as unknown as { __startOffered: typeof seen }).__startOffered = seen;
    new MutationObserver(() => {
      for (const button of document.querySelectorAll("button")) {
        if (button.textContent === "START AUTOPLAY" && !(button as HTMLButtonElement).disabled) seen.offered = true;
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  return page;
}

test("autoplay's status names the song on air in every tab, its played marks outlive a reload, and a browser that cannot share the queue offers no second start", async ({ context, browser }, testInfo) => {
  test.setTimeout(300_000);
  const first = await context.newPage();
  await openOn(first, "2-Deck Pro");
  const scan = (await first.evaluate((dir) => window.__QUORVANE_BACKEND__!.scanMusicFolder(dir), music)) as { unreadable: string[] };
  expect(scan.unreadable).toEqual([]);
  for (const title of SONGS) {
    await first.getByLabel("Search library").fill(title);
    await first.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  }
  await first.getByRole("tab", { name: "Autoplay" }).click();
  const status = (page: Page) => page.getByTestId("autoplay-status");
  await first.getByTestId("autoplay-control-bar").getByRole("button", { name: "START AUTOPLAY" }).click();
  await expect(status(first)).toHaveText('Now playing "Set One" on Deck 1.');

  const second = await context.newPage();
  await openOn(second, "Autoplay");
  await expect(status(second)).toHaveText('Now playing "Set One" on Deck 1.');
  await first.getByTestId("autoplay-control-bar").getByRole("button", { name: "Fade Next Now" }).click();
  await expect(status(first)).toHaveText('Now playing "Set Two" on Deck 2.', { timeout: 30_000 });
  await expect(status(second)).toHaveText('Now playing "Set Two" on Deck 2.');
  await screenshotAtBoothSizes(second, testInfo, "autoplay-now-playing");

  // The played marks are the queue's: a reload and a new tab keep them.
  const played = (page: Page, title: string) => page.getByTestId(/^queue-row-\d+$/).filter({ hasText: title }).getByLabel("Played");
  await expect(played(second, "Set One")).toBeVisible();
  await second.reload();
  await expect(second.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
  await expect(played(second, "Set One")).toBeVisible();
  await expect(played(second, "Set Two")).toBeVisible();
  await expect(played(second, "Set Three")).toHaveCount(0);

  // Another browser shares neither the queue nor the tab lock: from its first moment it offers
  // no start, says autoplay runs elsewhere, and may stop it.
  // The program keeps the layout last chosen, so this page opens on the autoplay screen.
  const other = await pageOfAnotherBrowser(browser);
  await openReady(other, program.url);
  await expect(other.getByTestId("autoplay-screen")).toBeVisible();
  const bar = other.getByTestId("autoplay-control-bar");
  await expect(other.getByTestId("autoplay-elsewhere")).toBeVisible();
  await expect(bar.getByRole("button", { name: "STOP AUTOPLAY" })).toBeVisible();
  expect(await other.evaluate(() => (window as unknown as { __startOffered: { offered: boolean } }).__startOffered.offered)).toBe(false);
  await screenshotAtBoothSizes(other, testInfo, "autoplay-other-browser");
  await bar.getByRole("button", { name: "STOP AUTOPLAY" }).click();
  await expect(bar.getByRole("button", { name: "START AUTOPLAY" })).toBeVisible();
  await expect(first.getByTestId("autoplay-control-bar").getByRole("button", { name: "START AUTOPLAY" })).toBeVisible();
  await other.context().close();
  await second.close();
  await first.close();
});

test("at the booth's small size the recording toast wraps its path beside the controls and goes by itself, the video view keeps its visualiser and lyrics, and Escape closes Settings", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await openOn(page, "2-Deck Pro");
  const toast = page.getByTestId("recording-toast");
  await page.getByTestId("record").click();
  // The path cut to the recordings folder and the file: one line.
  await expect(toast).toHaveText(/^Recording started: …\/recordings\/Quorvane_Mix_\d+\.wav$/);
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    const box = (await toast.boundingBox())!;
    expect(box.x + box.width, "inside the window").toBeLessThanOrEqual(size.width);
    // In a strip of its own below the song list: no Load button (nor anything else) lies under it.
    const list = (await page.getByTestId("library-browser").boundingBox())!;
    expect(list.y + list.height, `the song list ends above the toast at ${size.width}`).toBeLessThanOrEqual(box.y);
    await page.screenshot({ path: testInfo.outputPath(`recording-toast-${size.width}x${size.height}.png`) });
  }
  await expect(toast).toHaveCount(0, { timeout: 30_000 });
  await page.getByTestId("record").click();
  await expect(page.getByTestId("record")).toHaveText("REC WAV");

  await page.getByRole("tab", { name: "Video & Karaoke" }).click();
  await page.getByRole("button", { name: /DUAL 3-SLOT FX/ }).click();
  const preview = page.getByTestId("video-preview");
  const lyrics = page.getByTestId("video-lyrics");
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    // Scrolled to its foot, the deck area still shows each deck's header and the whole video panel.
    await page.getByTestId("deck-area").evaluate((area) => (area.scrollTop = area.scrollHeight));
    await expect(page.getByTestId("deck-title-0")).toBeInViewport();
    await expect(page.getByTestId("deck-title-1")).toBeInViewport();
    expect((await preview.boundingBox())!.height).toBeGreaterThanOrEqual(89);
    expect((await lyrics.boundingBox())!.height).toBeGreaterThanOrEqual(89);
    await page.screenshot({ path: testInfo.outputPath(`video-fx-${size.width}x${size.height}.png`) });
  }
  await page.getByRole("button", { name: /DUAL 3-SLOT FX/ }).click();
  // With the FX panel closed the decks and the whole video panel fit without scrolling, a
  // toast's strip shown or not.
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    await expect.poll(() => page.getByTestId("deck-area").evaluate((area) => area.scrollHeight - area.clientHeight)).toBeLessThanOrEqual(1);
  }
  await screenshotAtBoothSizes(page, testInfo, "video");

  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  await expect(page.getByTestId("settings-modal")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("settings-modal")).toHaveCount(0);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
});
