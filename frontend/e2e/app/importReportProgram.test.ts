// What the page says after an import, a scan and a typed command, against a program of the
// test's own on a data folder of its own: a file whose audio does not decode, imported by its
// path, is reported where it was imported in the folder scan's words and never becomes a track
// (no 120 BPM / 8A row in the search or in the starter "Harmonic 8A" smart crate); a path with
// nothing at it says so; a rescan counts the tracks the library already holds; a refused
// QuorScript line reads as an error; a new smart crate that nothing matches says what it is.
// Each message is screenshot at 1440×900 and 1200×740 and measured for cut text.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page, type TestInfo } from "@playwright/test";
import { clippedTexts } from "../support/layoutChecks";
import { programBuilt, startProgram, stopProgram, type Running } from "../support/programProcess";
import { BOOTH_SIZES } from "../support/ownProgram";
import { pulsingWav } from "../support/wavFiles";

test.skip(!programBuilt(), "no program built to test against");

/** An ID3v2.3 text frame: id, size, no flags, Latin-1 text. */
function id3Frame(id: string, text: string): Buffer {
  const header = Buffer.alloc(10);
  header.write(id, 0, "latin1");
  header.writeUInt32BE(text.length + 1, 4);
  return Buffer.concat([header, Buffer.from([0]), Buffer.from(text, "latin1")]);
}

/**
 * An MP3 by its name and tags whose body is text: no byte of it is 0xFF, so no frame sync is
 * found and nothing decodes, while the tag reader still reads a title and an artist.
 */
function undecodableMp3(title: string, artist: string): Buffer {
  const frames = Buffer.concat([id3Frame("TIT2", title), id3Frame("TPE1", artist)]);
  const header = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]);
  // The tag's size in four 7-bit bytes.
  for (let i = 0; i < 4; i++) header[9 - i] = (frames.length >> (7 * i)) & 0x7f;
  return Buffer.concat([header, frames, Buffer.from("Garbage, not audio. ".repeat(2000), "latin1")]);
}

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The message whole at both sizes (no cut text in the element), with a screenshot of each. */
async function shots(page: Page, testInfo: TestInfo, name: string, testId: string): Promise<void> {
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    await expect(page.getByTestId(testId)).toBeVisible();
    expect.soft((await clippedTexts(page)).filter((fault) => fault.includes(`[${testId}]`)), `${name} at ${size.width}`).toEqual([]);
    await page.screenshot({ path: testInfo.outputPath(`${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize(BOOTH_SIZES[0]!);
}

test("an undecodable file imported by path is reported and never listed by tempo or key; the other messages say what happened", async ({ page }, testInfo) => {
  test.setTimeout(300_000);
  const dataFolder = mkdtempSync(path.join(tmpdir(), "quorvane-import-report-"));
  const music = mkdtempSync(path.join(tmpdir(), "quorvane-import-music-"));
  const broken = path.join(music, "Garbage Song.mp3");
  writeFileSync(broken, undecodableMp3("Garbage Song", "Broken Artist"));
  writeFileSync(path.join(music, "Kept Pulse.wav"), pulsingWav(124, 8));
  let running: Running | null = null;
  try {
    running = await startProgram(dataFolder);
    await page.setViewportSize(BOOTH_SIZES[0]!);
    await page.goto(running.url);
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    const total = () => page.evaluate(() => window.__QUORVANE_BACKEND__!.countLibraryTracks());
    const before = await total();

    // The file imported by its path, as a browser page imports: reported, not stored.
    await page.getByRole("tab", { name: "Prep Studio" }).click();
    const status = page.getByTestId("prep-status");
    const importPath = async (typed: string) => {
      await page.getByRole("button", { name: "Import Files...", exact: true }).click();
      await page.getByTestId("path-import").getByRole("textbox").fill(typed);
      await page.getByTestId("path-import").getByRole("button", { name: "Import" }).click();
    };
    await importPath(broken);
    await expect(status).toHaveText(new RegExp(`^1 file could not be read: ${escaped(broken)}: .+\\.$`));
    await shots(page, testInfo, "import-report", "prep-status");
    expect(await total()).toBe(before);

    // Neither the search nor the smart crate of 8A tracks lists it, nor any 120 BPM / 8A row of its name.
    const found = await page.evaluate(async () => {
      const api = window.__QUORVANE_BACKEND__!;
      const byText = await api.searchTracks({ query: "Garbage" });
      const byKey = await api.searchTracks({ camelot_key: "8A" });
      const crate = (await api.listCrates()).find((c) => c.name.startsWith("Harmonic 8A"))!;
      const inCrate = await api.searchTracks({ crate_id: crate.id });
      return { byText: byText.length, byKey: byKey.map((t) => t.title), inCrate: inCrate.map((t) => t.title) };
    });
    expect(found.byText).toBe(0);
    expect(found.byKey).not.toContain("Garbage Song");
    expect(found.inCrate.length).toBeGreaterThan(0);
    expect(found.inCrate).not.toContain("Garbage Song");
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    const sidebar = page.getByRole("navigation", { name: "Crates & Playlists" });
    await sidebar.getByRole("button", { name: /Harmonic 8A/ }).click();
    await expect(page.locator("[data-testid^=track-row-]").first()).toBeVisible();
    await expect(page.getByTestId("library-rows")).not.toContainText("Garbage Song");
    await sidebar.getByRole("button", { name: /All Tracks/ }).click();
    await page.getByLabel("Search library").fill("8A");
    await expect(page.locator("[data-testid^=track-row-]").first()).toBeVisible();
    await expect(page.getByTestId("library-rows")).not.toContainText("Garbage Song");
    await page.getByLabel("Search library").fill("");

    // A path with nothing at it says that it does not exist.
    await page.getByRole("tab", { name: "Prep Studio" }).click();
    const nowhere = path.join(music, "Not Here", "Missing Track.mp3");
    await importPath(nowhere);
    await expect(status).toHaveText(`No file or folder exists at ${nowhere}.`);
    await shots(page, testInfo, "missing-path", "prep-status");
    await page.getByTestId("path-import").getByRole("button", { name: "Cancel" }).click();

    // The folder scanned twice: the second time its track is already in the library.
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    const libraryStatus = page.getByTestId("library-status");
    const refusal = `1 file could not be read: ${escaped(broken)}: .+\\.$`;
    await page.getByLabel("Music Folder Path").fill(music);
    await page.getByRole("button", { name: "Import Folder" }).click();
    await expect(libraryStatus).toHaveText(new RegExp(`^Imported & analyzed 1 track\\(s\\)\\. ${refusal}`), { timeout: 120_000 });
    await page.getByRole("button", { name: "Import Folder" }).click();
    await expect(libraryStatus).toHaveText(new RegExp(`^Imported & analyzed 0 new track\\(s\\); 1 already in the library\\. ${refusal}`), { timeout: 120_000 });
    await shots(page, testInfo, "rescan", "library-status");
    expect(await total()).toBe(before + 1);

    // A refused QuorScript line in the error colour, not the results' green.
    await page.getByTitle("QuorScript Console & Pad Macros").click();
    const quorscript = page.getByTestId("quorscript-console");
    const output = quorscript.getByTestId("quorscript-output");
    const run = async (script: string) => {
      await quorscript.getByRole("textbox", { name: "QuorScript" }).fill(script);
      await quorscript.getByRole("button", { name: "Run" }).click();
    };
    await run("deck 1 key_lock");
    await expect(output).toHaveAttribute("data-kind", "result");
    const resultColour = await output.evaluate((element) => getComputedStyle(element).color);
    await run("deck 1 key_lock");
    await run("deck 9 play_pause");
    await expect(output).toHaveAttribute("data-kind", "error");
    await expect(output).toHaveText(/^Error: .*9/);
    expect(await output.evaluate((element) => getComputedStyle(element).color)).not.toBe(resultColour);
    await shots(page, testInfo, "console-error", "quorscript-output");
    await quorscript.getByRole("button", { name: "Close" }).click();

    // A new smart crate that no track matches says it fills itself from its rules.
    await page.getByRole("tab", { name: "Prep Studio" }).click();
    await page.getByRole("button", { name: "Smart Crate" }).click();
    const form = page.getByRole("form", { name: "Create Smart Crate" });
    await form.getByPlaceholder("Playlist Name...").fill("Nothing Yet");
    await form.getByLabel("Min BPM").fill("990");
    await form.getByLabel("Max BPM").fill("");
    await form.getByRole("button", { name: "Save" }).click();
    await expect(status).toHaveText('Created smart crate "Nothing Yet" (from 990 BPM): it lists every analysed library track that matches.');
    await expect(page.getByTestId("smart-crate-empty")).toHaveText(
      "A smart crate fills itself with the analysed library tracks that match its rules (from 990 BPM). None match yet: import tracks, or edit its rules.",
    );
    await expect(page.getByTestId("prep-empty")).not.toContainText("Drag");
    await shots(page, testInfo, "smart-crate-empty", "smart-crate-empty");
  } finally {
    if (running) await stopProgram(running);
    rmSync(dataFolder, { recursive: true, force: true });
    rmSync(music, { recursive: true, force: true });
  }
});
