// The settings dialog and the QuorScript console, in the preview and against the fake program:
// what the four reads fill, the device switch's status lines, the font size and base folder
// controls, and the console's runs.
import { expect, test, type Page } from "@playwright/test";
import { asDesktopWindow, fakeProgram, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function open(page: Page, options?: FakeProgramOptions): Promise<void> {
  server = await startPageServer(options === undefined ? undefined : fakeProgram(options));
  await page.goto(`${server.origin}/index.html${options === undefined ? "" : `#t=${TOKEN}`}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
}

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd).map((c) => c.args);

const DEVICES = [
  { id: "Pulse#alsa_output.usb-DJ_Interface", name: "DJ Interface Analog Stereo", host_type: "PulseAudio", max_channels: 4, default_sample_rate: 48000, is_default: false },
  { id: "Pulse#alsa_output.pci-0000_00_1f.3", name: "Built-in Audio", host_type: "PulseAudio", max_channels: 2, default_sample_rate: 44100, is_default: true },
];
const RULES = Array.from({ length: 12 }, (_, i) => ({ channel: i % 2, status_kind: 1, data1: 36 + i, script: `sampler ${i + 1}`, is_continuous: false }));

test("settings: devices, controllers, the first ten rules, switching, font size and base folder", async ({ page }, testInfo) => {
  let failSwitch = false;
  // The folder chooser is the desktop window's.
  await asDesktopWindow(page);
  await open(page, {
    answers: {
      list_audio_devices: () => ({ ok: DEVICES }),
      get_audio_config: () => ({ ok: { host_mode: "pulse_shared", device_id: DEVICES[1]!.id, device_name: "Built-in Audio", sample_rate: 48000, buffer_frames: 256 } }),
      list_hardware_controllers: () => ({ ok: [{ id: "midi:0", name: "Pocket Mixer MK2", protocol: "MIDI", connected: true }] }),
      get_midi_mappings: () => ({ ok: RULES }),
      set_audio_device: (c) =>
        failSwitch ? { err: "Device busy" } : { ok: { host_mode: "pulse_shared", device_id: c.args.deviceId, device_name: null, sample_rate: 48000, buffer_frames: 256 } },
      pick_folder_dialog: () => ({ ok: "/home/dj/Music" }),
    },
  });
  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  const dialog = page.getByTestId("settings-modal");
  await expect(dialog.getByTestId("device")).toHaveCount(2);
  await expect(dialog.getByTestId("device").nth(1)).toContainText("#2 Built-in Audio");
  await expect(dialog.getByTestId("device").nth(1)).toContainText("ACTIVE");
  await expect(dialog.getByTestId("device").nth(0)).toContainText("PulseAudio • 4ch • 48000 Hz");
  await expect(dialog.getByTestId("controller")).toHaveCount(1);
  await expect(dialog.getByTestId("controller")).toContainText("Pocket Mixer MK2MIDI");
  const rules = dialog.getByTestId("mapping-rule");
  await expect(rules).toHaveCount(10);
  await expect(rules.first()).toHaveText("CH1 CC/Note 36 → sampler 1");
  await expect(rules.last()).toHaveText("CH2 CC/Note 45 → sampler 10");
  await page.screenshot({ path: testInfo.outputPath("settings-dialog.png") });
  console.log(`screenshot: ${testInfo.outputPath("settings-dialog.png")}`);

  // An answer without a device name names the clicked id; the switched device becomes the active one.
  await dialog.getByTestId("device").nth(0).click();
  await expect(dialog.getByTestId("device-status")).toHaveText(`Output switched to: ${DEVICES[0]!.id}`);
  await expect(dialog.getByTestId("device").nth(0)).toContainText("ACTIVE");
  failSwitch = true;
  await dialog.getByTestId("device").nth(1).click();
  await expect(dialog.getByTestId("device-status")).toHaveText("Failed to open device (may be in use by another app): Device busy");
  await expect(dialog.getByTestId("device").nth(0)).toContainText("ACTIVE");

  // Font size: presets and the slider stay within 11 to 22 and reach the sample row.
  await dialog.getByRole("button", { name: "20px" }).click();
  await expect(dialog.getByTestId("font-size")).toHaveText("20px");
  await expect(dialog.getByTestId("font-sample")).toHaveCSS("font-size", "20px");
  const slider = dialog.getByLabel("Playlist List Font Size");
  await slider.focus();
  for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
  await expect(dialog.getByTestId("font-size")).toHaveText("22px");
  await page.keyboard.press("Home");
  await expect(dialog.getByTestId("font-size")).toHaveText("11px");
  expect(await page.evaluate(() => localStorage.getItem("quorvane.ui.listFontSizePx"))).toBe("11");

  // Base folder: the dialog opens without a default while empty, with the folder once set.
  const folder = dialog.getByLabel("Default Playlist Base Folder");
  await dialog.getByRole("button", { name: "Browse..." }).click();
  await expect(folder).toHaveValue("/home/dj/Music");
  await dialog.getByRole("button", { name: "Browse..." }).click();
  await expect.poll(() => sent("pick_folder_dialog")).toEqual([
    { defaultPath: null, title: "Select Base Music Folder for Portable Playlists" },
    { defaultPath: "/home/dj/Music", title: "Select Base Music Folder for Portable Playlists" },
  ]);
  await dialog.getByRole("button", { name: "Clear" }).click();
  await expect(folder).toHaveValue("");
  await expect(dialog.getByRole("button", { name: "Clear" })).toHaveCount(0);
  expect(await page.evaluate(() => localStorage.getItem("quorvane.ui.musicBaseFolder"))).toBe("");

  await dialog.getByRole("button", { name: "Close" }).click();
  await expect(dialog).toHaveCount(0);
  // The lists were read once for that opening.
  expect(sent("list_audio_devices")).toHaveLength(1);
});

test("settings: one failed read leaves every list empty", async ({ page }) => {
  await open(page, {
    answers: {
      list_audio_devices: () => ({ ok: DEVICES }),
      get_midi_mappings: () => ({ err: "Controller manager not ready" }),
    },
  });
  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  const dialog = page.getByTestId("settings-modal");
  await expect(dialog.getByTestId("no-devices")).toHaveText("The program did not answer the device list; close Settings and open it again to ask anew.");
  await expect.poll(() => sent("get_midi_mappings")).toHaveLength(1);
  await expect(dialog.getByTestId("device")).toHaveCount(0);
  await expect(dialog).toContainText("No USB MIDI/HID DJ controllers detected.");
});

test("console in the preview: the parsed line, examples, Enter runs", async ({ page }, testInfo) => {
  await open(page);
  await page.getByTitle("QuorScript Console & Pad Macros").click();
  const dialog = page.getByTestId("quorscript-console");
  await expect(dialog.getByTestId("quorscript-output")).toHaveCount(0);
  await dialog.getByRole("button", { name: "Run" }).click();
  await expect(dialog.getByTestId("quorscript-output")).toHaveText(
    `Preview Parsed: "deck 1 play_pause & deck 1 stem_pad 'vocal'" (Executes natively inside Quorvane RT Audio Rezore)`,
  );
  await dialog.getByRole("button", { name: "sampler 4" }).click();
  await dialog.getByLabel("QuorScript", { exact: true }).press("Enter");
  await expect(dialog.getByTestId("quorscript-output")).toHaveText(`Preview Parsed: "sampler 4" (Executes natively inside Quorvane RT Audio Rezore)`);
  await page.screenshot({ path: testInfo.outputPath("quorscript-console.png") });
  console.log(`screenshot: ${testInfo.outputPath("quorscript-console.png")}`);
});

test("console against the program: the text goes untrimmed, each run replaces the output, errors say so", async ({ page }) => {
  let answer: { ok: unknown } | { err: string } = { ok: "deck 1 play=true" };
  await open(page, { answers: { run_quorscript: () => answer } });
  await page.getByTitle("QuorScript Console & Pad Macros").click();
  const dialog = page.getByTestId("quorscript-console");
  const field = dialog.getByLabel("QuorScript", { exact: true });
  await field.fill("  deck 1 play  ");
  await field.press("Enter");
  await expect(dialog.getByTestId("quorscript-output")).toHaveText("deck 1 play=true");
  answer = { err: "Unknown QuorScript action 'bogus'" };
  await field.fill("bogus");
  await dialog.getByRole("button", { name: "Run" }).click();
  await expect(dialog.getByTestId("quorscript-output")).toHaveText("Error: Unknown QuorScript action 'bogus'");
  await expect(field).toHaveValue("bogus");
  await expect.poll(() => sent("run_quorscript")).toEqual([{ script: "  deck 1 play  " }, { script: "bogus" }]);
});
