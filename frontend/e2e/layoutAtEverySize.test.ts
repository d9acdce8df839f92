// Every layout at the main window's three sizes and at the largest list font, against a fake
// program with decks loaded and playing: no text cut off (measured, not only seen) and no text
// below 3:1 contrast, with a screenshot of each for review. The status lines of the imports
// (autoplay, prep studio, library) are read whole at every size. The dialogs and popovers
// follow at the smallest size, where space is shortest.
import { expect, test, type Page } from "@playwright/test";
import { clippedTexts, lowContrastTexts } from "./support/layoutChecks";
import { fakeProgram, LIBRARY, telemetryPayload, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const refusal = (name: string) => `/home/dj/Music/Incoming/Late Night Session/${name}.mp3: FFmpeg decode error: Invalid data found when processing input`;
// A typed path imports one track and refuses another file; the folder scan finds the library's
// tracks again and refuses the same file.
const IMPORT_ANSWERS = {
  import_audio_files: () => ({ ok: { tracks: [LIBRARY[0]], unreadable: [refusal("Garbage Song")], missing: [] } }),
  scan_music_folder: () => ({ ok: { imported: 0, already_in_library: 12, unreadable: [refusal("Garbage Song")] } }),
};
const CHOOSER_NEEDS_WINDOW = "The file and folder choosers need the desktop window: type the path of a file or folder.";
const UNREADABLE = ["Garbage Song", "Empty", "Notes", "Noise"].map(refusal);

const LAYOUTS = ["2-Deck Pro", "4-Deck Club", "Autoplay", "Stems 2.0", "Video & Karaoke", "Prep Studio"];
const PAD_MODES = ["HOT CUE", "STEMS", "LOOP", "ROLL", "SLICER", "PITCH", "JUMP", "SAMPLE"];
const SETUPS = [
  { width: 1200, height: 740, font: 14 },
  { width: 1440, height: 900, font: 14 },
  { width: 1920, height: 1080, font: 14 },
  // The largest list font of the settings, at the smallest window.
  { width: 1200, height: 740, font: 22 },
];

async function openLoaded(page: Page, setup: { width: number; height: number; font: number }, options: FakeProgramOptions = {}): Promise<void> {
  await page.setViewportSize({ width: setup.width, height: setup.height });
  await page.addInitScript((font) => localStorage.setItem("quorvane.ui.listFontSizePx", String(font)), setup.font);
  server = await startPageServer(fakeProgram(options));
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("tab", { name: "4-Deck Club" }).click();
  for (const [title, deck] of [["First Light", "A"], ["Second Wind", "B"], ["Third Rail", "C"]] as const) {
    await page.getByRole("button", { name: `Load ${title} to deck ${deck}` }).click();
  }
  await expect(page.getByTestId("deck-title-2")).toHaveText("Third Rail");
  for (const title of ["First Light", "Second Wind", "Third Rail"]) await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  // Deck A plays a 4-beat loop (at the snapshot's 128 BPM, 82688 frames of 44.1 kHz); deck B waits.
  server.bridge!.sendEvent(
    "quorvane://telemetry",
    telemetryPayload([{ flags: 1 | 64, totalFrames: 2646000, playheadFrame: 441000, loopStartFrame: 441000, loopEndFrame: 523688, vuPeakLeft: 0.7, vuPeakRight: 0.6 }, { totalFrames: 2646000 }]),
  );
}

/** What is cut off or too faint on the page as it stands, with animations at rest. */
async function layoutFaults(page: Page): Promise<string[]> {
  await page.evaluate(() =>
    document.getAnimations().forEach((animation) => {
      animation.pause();
      animation.currentTime = 0;
    }),
  );
  return [...(await clippedTexts(page)), ...(await lowContrastTexts(page))];
}

for (const setup of SETUPS) {
  test(`every layout at ${setup.width}×${setup.height} with list font ${setup.font} px shows its text whole and readable`, async ({ page }, testInfo) => {
    test.setTimeout(180_000);
    await openLoaded(page, setup, { answers: IMPORT_ANSWERS });
    const shot = (name: string) => testInfo.outputPath(`${setup.width}x${setup.height}-font${setup.font}-${name}.png`);
    for (const layout of LAYOUTS) {
      await page.getByRole("tab", { name: layout }).click();
      await expect(page.getByRole("tab", { name: layout })).toHaveAttribute("aria-selected", "true");
      expect.soft(await layoutFaults(page), `${layout}`).toEqual([]);
      await page.screenshot({ path: shot(layout.replace(/\W+/g, "-")) });
    }
    // Each pad mode of both full decks.
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    for (const mode of PAD_MODES) {
      for (const deck of [0, 1]) await page.getByTestId(`pads-${deck}`).getByRole("button", { name: mode, exact: true }).click();
      expect.soft(await layoutFaults(page), `pads ${mode}`).toEqual([]);
    }
    await page.screenshot({ path: shot("pads-sampler") });

    // The import status lines: the choosers' hint in a browser page, then a typed path that
    // imported one file and refused another, and a rescan.
    for (const [layout, opener, status] of [
      ["Autoplay", "Add Files...", "autoplay-status"],
      ["Prep Studio", "Import Files...", "prep-status"],
    ] as const) {
      await page.getByRole("tab", { name: layout }).click();
      await page.getByRole("button", { name: opener, exact: true }).click();
      await expect(page.getByTestId(status)).toHaveText(CHOOSER_NEEDS_WINDOW);
      expect.soft(await layoutFaults(page), `${status}: chooser hint`).toEqual([]);
      await page.getByTestId("path-import").getByRole("textbox").fill("/home/dj/Music/Incoming/Late Night Session");
      await page.getByTestId("path-import").getByRole("button", { name: "Import" }).click();
      await expect(page.getByTestId(status)).toContainText(`1 file could not be read: ${refusal("Garbage Song")}.`);
      expect.soft(await layoutFaults(page), `${status}: import report`).toEqual([]);
      await page.screenshot({ path: shot(`${status}-report`) });
    }
    await page.getByRole("tab", { name: "2-Deck Pro" }).click();
    await page.getByLabel("Music Folder Path").fill("/home/dj/Music/Incoming/Late Night Session");
    await page.getByRole("button", { name: "Import Folder" }).click();
    await expect(page.getByTestId("library-status")).toContainText("Imported & analyzed 0 new track(s); 12 already in the library. 1 file could not be read:");
    expect.soft(await layoutFaults(page), "library-status: rescan").toEqual([]);
    await page.screenshot({ path: shot("library-status-rescan") });
  });
}

test("dialogs, popovers and banners at 1200×740 show their text whole and readable", async ({ page }, testInfo) => {
  test.setTimeout(180_000);
  await openLoaded(
    page,
    { width: 1200, height: 740, font: 14 },
    {
      answers: {
        get_gig_health_status: () => ({
          ok: { on_ac_power: false, battery_percent: 38, audio_stream_healthy: true, audio_fallback_active: false, dsp_governor_active: false, booth_lock_active: false, connected_controllers: 1, warnings: ["On battery power (38%)", "Audio dropouts: 3 in the last minute"] },
        }),
        scan_music_folder: () => ({ ok: { imported: 4, already_in_library: 0, unreadable: UNREADABLE } }),
        list_audio_devices: () => ({ ok: [{ id: "Pulse#alsa_output.usb-DJ_Interface", name: "DJ Interface Analog Stereo", host_type: "PulseAudio", max_channels: 4, default_sample_rate: 48000, is_default: true }] }),
        set_audio_device: () => ({ err: "Connection terminated: the sound server refused the stream while another application holds the device" }),
        get_session_checkpoint: () => ({ ok: { updated_at_unix: 1, was_clean_exit: false, payload_json: JSON.stringify({ layout: "2-deck", crossfaderPos: 0, autoplayCursor: 0, activePlaylistName: null, automixQueueTrackIds: [1, 2], decks: [null, null, null, { trackId: 3, playheadFrame: 0 }] }) } }),
      },
    },
  );
  const check = async (name: string) => {
    expect.soft(await layoutFaults(page), name).toEqual([]);
    await page.screenshot({ path: testInfo.outputPath(`${name}.png`) });
  };
  await page.getByRole("tab", { name: "2-Deck Pro" }).click();
  await expect(page.getByTestId("restore-banner")).toBeVisible();
  await page.getByTestId("health-chip").click();
  await expect(page.getByTestId("health-popover")).toBeVisible();
  await check("restore-banner-and-health");
  await page.keyboard.press("Escape");

  // The FX ribbon open pushes the list down: the column chooser opens upwards, all of it on screen.
  await page.getByText("DUAL 3-SLOT FX & 16-PAD SAMPLER").click();
  await page.getByRole("button", { name: /^Columns/ }).click();
  await expect(page.getByRole("dialog", { name: "Visible Columns" }).getByText("Duration")).toBeInViewport();
  await check("fx-open-columns");
  await page.keyboard.press("Escape");

  await page.getByLabel("Music Folder Path").fill("/music/Crate");
  await page.getByRole("button", { name: "Import Folder" }).click();
  await page.getByRole("button", { name: "Details" }).click();
  await expect(page.getByTestId("unreadable-files")).toBeVisible();
  await check("library-import-details");

  await page.getByTestId("midi-learn").click();
  await page.getByTestId("strip-0").getByRole("slider", { name: "HI" }).click();
  await check("midi-learn");
  await page.getByRole("button", { name: "Done (Ctrl+M)" }).click();

  // A refused device switch: its status beside the section's title, or under it, whole.
  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  await page.getByTestId("device").click();
  await expect(page.getByTestId("device-status")).toContainText("Failed to open device (may be in use by another app): Connection terminated");
  await check("settings-device-status");
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();

  for (const [opener, name] of [
    ["Audio (PulseAudio) & MIDI/HID Controller Settings", "settings"],
    ["QuorScript Console & Pad Macros", "console"],
    ["Manage Stems 2.0 Rezore (Built-In Algorithmic vs Optional HTDemucs ONNX AI)", "stem-models"],
  ] as const) {
    await page.getByTitle(opener).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    await check(name);
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  }

  await page.getByRole("tab", { name: "Autoplay" }).click();
  for (const [opener, name] of [["Save / Export...", "save-playlist"], ["Load / Recall...", "load-playlist"]] as const) {
    await page.getByRole("button", { name: opener }).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    await check(name);
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
  }
});
