// The controls and fields of the screens against a fake program: the slider keys of knobs and
// faders, pads lit while pressed, the loop's length and the shifted key on the deck, the health
// chip's warnings, the library's tempo search and total, a folder scan's report, the checks of the
// prep studio's fields, and the path field that stands in for the native choosers in a browser.
import { expect, test, type Page } from "@playwright/test";
import type { CrateRecord } from "../src/backend/records";
import { LIBRARY, openOverFakeProgram, telemetryPayload, type FakeProgramOptions } from "./support/fakeProgram";
import type { CommandMessage, PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function open(page: Page, options: FakeProgramOptions = {}): Promise<void> {
  server = await openOverFakeProgram(page, options);
}

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd).map((c) => c.args);
const UNREADABLE = ["broken", "empty", "notes", "noise"].map((name) => `/music/Crate/${name}.mp3: FFmpeg decode error: Invalid data found when processing input`);

test("knobs and faders follow the slider keys; pads light while pressed; the deck shows the loop's length and its shifted key", async ({ page }, testInfo) => {
  await open(page);
  const hi = page.getByTestId("strip-0").getByRole("slider", { name: "HI" });
  await hi.focus();
  for (const [key, value] of [["ArrowUp", "0.51"], ["PageUp", "0.61"], ["ArrowLeft", "0.6"], ["End", "1"], ["PageDown", "0.9"], ["Home", "0"]]) {
    await page.keyboard.press(key!);
    await expect(hi).toHaveAttribute("aria-valuenow", value!);
  }
  await expect.poll(() => sent("set_deck_param").filter((a) => a.param === "EqHigh").map((a) => a.value)).toEqual([0.51, 0.61, 0.6, 1, 0.9, 0]);
  const crossfader = page.getByRole("slider", { name: "crossfader" });
  await crossfader.focus();
  await page.keyboard.press("Home");
  await expect(crossfader).toHaveAttribute("aria-valuenow", "-1");

  await page.getByRole("button", { name: "Load First Light to deck A" }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText("First Light");
  const pad = page.getByTestId("pads-0").getByRole("button", { name: /^1/ });
  const box = (await pad.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await expect(pad).toHaveAttribute("data-held", "true");
  await page.getByTestId("deck-0").screenshot({ path: testInfo.outputPath("pad-held.png") });
  await page.mouse.up();
  await expect(pad).not.toHaveAttribute("data-held");

  // An 8-beat loop (x2 of a 4-beat one) at the snapshot's 128 BPM: 165375 frames of 44.1 kHz.
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ flags: 1 | 64, totalFrames: 2646000, loopStartFrame: 0, loopEndFrame: 165375 }]));
  await expect(page.getByTestId("loop-0")).toHaveText("8B LOOP");
  await page.getByTestId("pads-0").getByRole("button", { name: "LOOP", exact: true }).click();
  await expect(page.getByTestId("pads-0").getByRole("button", { name: "8B", exact: true })).toHaveAttribute("aria-pressed", "true");

  // "+2 st": the deck sounds in 10A now, two steps on from 8A.
  await page.getByTestId("pads-0").getByRole("button", { name: "PITCH", exact: true }).click();
  await page.getByTestId("pads-0").getByRole("button", { name: "+2 st" }).click();
  await expect(page.getByTestId("key-0")).toHaveText("10A+2");
  await page.getByTestId("deck-0").screenshot({ path: testInfo.outputPath("deck-loop-and-key.png") });
});

test("the health chip opens its warnings in full", async ({ page }, testInfo) => {
  const warnings = ["On battery power (38%)", "Audio dropouts: 3 in the last minute"];
  await open(page, {
    answers: {
      get_gig_health_status: () => ({
        ok: { on_ac_power: false, battery_percent: 38, audio_stream_healthy: true, audio_fallback_active: false, dsp_governor_active: false, booth_lock_active: false, connected_controllers: 0, warnings },
      }),
    },
  });
  await expect(page.getByTestId("health-chip")).toHaveText("2 WARN");
  await page.getByTestId("health-chip").click();
  const popover = page.getByTestId("health-popover");
  await expect(popover.getByRole("listitem")).toHaveText(warnings);
  await page.screenshot({ path: testInfo.outputPath("health-warnings.png") });
  await page.keyboard.press("Escape");
  await expect(popover).toHaveCount(0);
});

test("the library finds a typed tempo, counts the whole library in every crate, and reports what a scan could not read", async ({ page }, testInfo) => {
  const crate: CrateRecord = { id: 5, name: "Warm-up", color_hex: "#22C55E", is_smart_crate: false, smart_rules_json: "{}", track_count: 1 };
  await open(page, {
    answers: {
      list_crates: () => ({ ok: [crate] }),
      search_tracks: (c: CommandMessage) => {
        const filter = c.args.filter as { crate_id: number | null; bpm_min: number | null; bpm_max: number | null };
        if (filter.crate_id === 5) return { ok: [] };
        return { ok: LIBRARY.filter((t) => filter.bpm_min === null || (t.bpm >= filter.bpm_min && t.bpm <= filter.bpm_max!)) };
      },
      scan_music_folder: (c: CommandMessage) =>
        c.args.folderPath === "/music/Crate" ? { ok: { imported: 4, already_in_library: 0, unreadable: UNREADABLE } } : { err: `Folder not found: ${c.args.folderPath}` },
    },
  });
  const allTracks = page.getByRole("navigation", { name: "Crates & Playlists" }).getByRole("button", { name: /All Tracks/ });
  await page.getByLabel("Search library").fill("128.0");
  await expect(page.locator("[data-testid^=track-row-]")).toHaveCount(1);
  await expect(page.getByTestId("track-row-3")).toContainText("Third Rail");
  await expect.poll(() => sent("search_tracks").at(-1)).toMatchObject({ filter: { query: "", bpm_min: 127.5, bpm_max: 128.5 } });
  await expect(allTracks).toHaveText("All Tracks3");
  // An empty crate selected: the All Tracks entry still counts the library.
  await page.getByRole("button", { name: /Warm-up/ }).click();
  await expect(page.locator("[data-testid^=track-row-]")).toHaveCount(0);
  await expect(allTracks).toHaveText("All Tracks3");

  const status = page.getByTestId("library-status");
  await page.getByLabel("Music Folder Path").fill("/music/Crate");
  await page.getByRole("button", { name: "Import Folder" }).click();
  // The status counts them; Details lists every one.
  await expect(status).toHaveText("Imported & analyzed 4 track(s). 4 files could not be read.");
  await page.getByRole("button", { name: "Details" }).click();
  await expect(page.getByTestId("unreadable-files").getByRole("listitem")).toHaveText(UNREADABLE);
  await page.getByTestId("library-browser").screenshot({ path: testInfo.outputPath("scan-report.png") });
  await page.getByLabel("Music Folder Path").fill("/music/Nowhere");
  await page.getByRole("button", { name: "Import Folder" }).click();
  await expect(status).toHaveText("Scan failed: Folder not found: /music/Nowhere");
  await expect(page.getByTestId("unreadable-files")).toHaveCount(0);
});

test("the prep studio checks tempos, keys and names where they are typed, and new tags reach the deck", async ({ page }, testInfo) => {
  await open(page, {
    answers: {
      list_crates: () => ({ ok: [{ id: 7, name: "Warm Up", color_hex: "#22C55E", is_smart_crate: false, smart_rules_json: "{}", track_count: 2 }] }),
      update_track_metadata: (c: CommandMessage) => {
        const a = c.args as { trackId: number; title: string; bpm: number; camelotKey: string };
        return { ok: { ...LIBRARY.find((t) => t.id === a.trackId)!, title: a.title, bpm: a.bpm, camelot_key: a.camelotKey } };
      },
    },
  });
  await page.getByRole("button", { name: "Load First Light to deck A" }).click();
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  await page.getByTestId("prep-row-1").click();
  const tags = page.getByRole("form", { name: "Edit Tags, BPM & Key" });
  await tags.getByLabel("BPM").fill("-40");
  await tags.getByLabel("Camelot (e.g. 8A)").fill("banana");
  await expect(page.getByTestId("tag-error-bpm")).toHaveText("BPM must be a number from 20 to 300.");
  await expect(page.getByTestId("tag-error-camelot")).toHaveText("Key must be a Camelot code (8A) or a key name (Am, F# minor).");
  await expect(tags.getByRole("button", { name: "Save Tags" })).toBeDisabled();
  await page.screenshot({ path: testInfo.outputPath("tag-editor-errors.png") });

  // A key name is stored as its code; the deck holding the track takes the new tags at once.
  await tags.getByLabel("BPM").fill("121.5");
  await tags.getByLabel("Camelot (e.g. 8A)").fill("Em");
  await tags.getByLabel("Title").fill("First Light (Edit)");
  await tags.getByRole("button", { name: "Save Tags" }).click();
  await expect.poll(() => sent("update_track_metadata")).toEqual([
    { trackId: 1, title: "First Light (Edit)", artist: "Test Artist", album: "", genre: "House", bpm: 121.5, camelotKey: "9A" },
  ]);
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText("First Light (Edit)");
  await page.getByRole("tab", { name: "Prep Studio" }).click();

  // A smart crate with its bounds the wrong way round and a key that is no key; a taken name.
  await page.getByRole("button", { name: "Smart Crate" }).click();
  const form = page.getByRole("form", { name: "Create Smart Crate" });
  await form.getByLabel("Playlist Name").fill("warm up");
  await form.getByLabel("Min BPM").fill("140");
  await form.getByLabel("Max BPM").fill("100");
  await form.getByLabel("Key 8A").fill("zz");
  await expect(page.getByTestId("crate-bpm-error")).toHaveText("Min BPM must not be above Max BPM.");
  await expect(page.getByTestId("crate-key-error")).toHaveText("Key must be a Camelot code (8A) or a key name (Am, F# minor).");
  await form.getByRole("button", { name: "Save" }).click();
  await expect(page.getByTestId("crate-name-error")).toHaveText('A list named "warm up" already exists.');
  await page.screenshot({ path: testInfo.outputPath("smart-crate-errors.png") });
  expect(sent("create_user_crate")).toEqual([]);
});

test("in a browser page the choosers give way to a path field or say they need the desktop window", async ({ page }, testInfo) => {
  await open(page, { answers: { import_audio_files: (c: CommandMessage) => ({ ok: (c.args.paths as string[])[0] === "/music/Set" ? LIBRARY.slice(0, 2) : [] }) } });
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await page.getByRole("button", { name: "Add Folder..." }).click();
  const field = page.getByTestId("path-import");
  await field.getByRole("textbox").fill("/music/Empty");
  await field.getByRole("button", { name: "Import" }).click();
  await expect(page.getByTestId("autoplay-status")).toHaveText("No audio files found at /music/Empty.");
  await field.getByRole("textbox").fill("/music/Set");
  await page.screenshot({ path: testInfo.outputPath("path-field.png") });
  await field.getByRole("button", { name: "Import" }).click();
  await expect(page.getByTestId("autoplay-status")).toHaveText("Added 2 file(s) from folder to Autoplay Playlist.");
  await expect(page.getByTestId("queue-title")).toHaveText("Autoplay Playlist (2 Songs)");
  expect(sent("pick_and_import_folder")).toEqual([]);

  await page.getByRole("button", { name: "Load / Recall..." }).click();
  const load = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
  await expect(load.getByRole("button", { name: "Open Playlist File (.qvpl)..." })).toBeDisabled();
  await expect(load.getByTestId("needs-desktop-window")).toHaveText("needs the desktop window: recall a saved playlist below");
  await load.getByRole("button", { name: "Close" }).click();

  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  const settings = page.getByTestId("settings-modal");
  await expect(settings.getByRole("button", { name: "Browse..." })).toBeDisabled();
  await expect(settings.getByTestId("needs-desktop-window")).toHaveText("needs the desktop window: type the path");
  await settings.getByRole("button", { name: "Close" }).click();

  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await page.getByRole("button", { name: "Import Folder" }).click();
  await expect(page.getByTestId("library-status")).toHaveText("Type the folder's path: choosing a folder needs the desktop window.");
  expect(sent("pick_folder_dialog")).toEqual([]);
  expect(sent("open_playlist_dialog")).toEqual([]);
});
