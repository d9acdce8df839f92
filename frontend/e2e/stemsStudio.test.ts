// The stems studio and the stem model manager against a fake program: the deck parameters the
// swap, solo, preset and reset controls send, and the dialog's download states, actions and reads,
// with screenshots of both at the main window's size.
import { expect, test, type Page } from "@playwright/test";
import { STEM_MANAGER_POLL_MS } from "../src/stems/stemManagerPoller";
import { fakeProgram, telemetryPayload, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { commandsDelivered, installPageClock, pausePageClock } from "./support/pageClock";
import { startPageServer, type CommandMessage, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const mark = () => server.bridge!.commands.length;
const sentSince = (from: number, cmd: string) => server.bridge!.commands.slice(from).filter((c) => c.cmd === cmd).map((c) => c.args);
/** The stem parameters sent since `from`, as "deck:Param=value". */
const stemWrites = (from: number) =>
  sentSince(from, "set_deck_param")
    .filter((a) => String(a.param).startsWith("Stem"))
    .map((a) => `${a.deck}:${a.param}=${a.value}`);
const MUTES = ["StemVocalMute", "StemInstMute", "StemBassMute", "StemKickMute", "StemHiHatMute"];
const GAINS = ["StemVocalGain", "StemInstGain", "StemBassGain", "StemKickGain", "StemHiHatGain"];
const writes = (deck: number, params: string[], values: number[]) => params.map((p, i) => `${deck}:${p}=${values[i]}`);

async function openStems(page: Page, answers: FakeProgramOptions["answers"] = {}): Promise<void> {
  server = await startPageServer(fakeProgram({ answers }));
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("tab", { name: "Stems 2.0" }).click();
  await expect(page.getByTestId("stems-studio")).toBeVisible();
}

test("the swap toggles and Reset Both Decks send every mute of both decks, then the gains", async ({ page }) => {
  await openStems(page);

  // Swap Vocals on: the vocal plays from deck A only; every mute of both decks is sent.
  let m = mark();
  await page.getByRole("button", { name: "Swap Vocals" }).click();
  await expect.poll(() => stemWrites(m)).toEqual([...writes(0, MUTES, [0, 0, 0, 0, 0]), ...writes(1, MUTES, [1, 0, 0, 0, 0])]);
  m = mark();
  await page.getByRole("button", { name: "Swap Vocals" }).click();
  await expect.poll(() => stemWrites(m)).toEqual([...writes(0, MUTES, [1, 0, 0, 0, 0]), ...writes(1, MUTES, [0, 0, 0, 0, 0])]);

  // Swap Drums moves kick and hi-hat together and leaves the vocal's mutes as they were.
  m = mark();
  await page.getByRole("button", { name: "Swap Drums" }).click();
  await expect.poll(() => stemWrites(m)).toEqual([...writes(0, MUTES, [1, 0, 0, 0, 0]), ...writes(1, MUTES, [0, 0, 0, 1, 1])]);
  await expect(page.getByRole("button", { name: "Swap Drums" })).toHaveAttribute("aria-pressed", "true");

  // Reset Both: per deck five mutes 0, then five gains 1; the swap toggles go dark.
  m = mark();
  await page.getByRole("button", { name: "Reset Both Decks" }).click();
  await expect.poll(() => stemWrites(m)).toEqual([
    ...writes(0, MUTES, [0, 0, 0, 0, 0]),
    ...writes(0, GAINS, [1, 1, 1, 1, 1]),
    ...writes(1, MUTES, [0, 0, 0, 0, 0]),
    ...writes(1, GAINS, [1, 1, 1, 1, 1]),
  ]);
  await expect(page.getByRole("button", { name: "Swap Drums" })).toHaveAttribute("aria-pressed", "false");
});

test("solo, a gain fader and a preset act on one deck; stems badges follow the deck flags", async ({ page }, testInfo) => {
  await openStems(page);
  await page.getByRole("button", { name: "Load A First Light" }).click();
  await page.getByRole("button", { name: "Load B Second Wind" }).click();
  await expect(page.getByTestId("stem-title-0")).toHaveText("First Light");
  await expect(page.getByTestId("stem-title-1")).toHaveText("Second Wind");
  await expect(page.getByTestId("stem-deck-0")).not.toContainText("Built-In 5-Stem");

  // SOLO on deck B's bass, then again: back to all five.
  let m = mark();
  const solo = page.getByRole("button", { name: "SOLO BASS deck B" });
  await solo.click();
  await expect.poll(() => stemWrites(m)).toEqual(writes(1, MUTES, [1, 1, 0, 1, 1]));
  await expect(solo).toHaveAttribute("aria-pressed", "true");
  m = mark();
  await solo.click();
  await expect.poll(() => stemWrites(m)).toEqual(writes(1, MUTES, [0, 0, 0, 0, 0]));
  await solo.click();

  // Deck A's kick fader to the top sends only that gain; Acapella then leaves the gains alone.
  m = mark();
  const kick = page.getByTestId("stem-0-3").getByRole("slider");
  const box = (await kick.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y - 60);
  await page.mouse.up();
  await expect(page.getByTestId("stem-level-0-3")).toHaveText("150%");
  await page.getByRole("button", { name: "Acapella deck A" }).click();
  await expect.poll(() => stemWrites(m).slice(-6)).toEqual(["0:StemKickGain=1.5", ...writes(0, MUTES, [0, 1, 1, 1, 1])]);
  expect(stemWrites(m).every((w) => w.startsWith("0:StemKickGain=") || w.includes("Mute"))).toBe(true);
  await expect(page.getByTestId("stem-level-0-3")).toHaveText("MUTE");
  await expect(page.getByTestId("stem-level-0-0")).toHaveText("100%");

  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ flags: 1 | 128, totalFrames: 2646000, playheadFrame: 441000 }, { flags: 128 | 256 }]));
  await expect(page.getByTestId("stem-deck-0")).toContainText("Built-In 5-Stem");
  await expect(page.getByTestId("stem-deck-1")).toContainText("HTDemucs AI Stems");
  await expect(page.getByRole("button", { name: "PAUSE deck A" })).toBeVisible();
  // The track's tempo at the pitch the engine plays it (unchanged here).
  await expect(page.getByTestId("stem-tempo-0")).toHaveText("120.0 BPM");
  await page.screenshot({ path: testInfo.outputPath("stems-studio.png") });

  // Quick-load filter, trimmed and case-blind.
  await page.getByPlaceholder("Filter tracks to load onto Deck A / B...").fill("  THIRD ");
  await expect(page.getByText("QUICK LOAD TRACKS TO STEMS STUDIO (1)")).toBeVisible();
});

type StatusAnswer = Record<string, unknown>;

const SHA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const CATALOGUE = [
  // One model with a published digest, one without.
  { id: "htdemucs_ft", name: "HTDemucs Fine-Tuned", version: "4.0.1", description: "Four-source hybrid transformer separation.", license: "MIT", source_repo: "models/htdemucs", download_url: "", expected_sha256: SHA, approx_size_bytes: 167772160, ort_min_version: "1.17", supports_directml: true },
  { id: "htdemucs_6s", name: "HTDemucs 6-Source", version: "4.0.0", description: "Adds guitar and piano.", license: "MIT", source_repo: "models/htdemucs6", download_url: "", expected_sha256: "", approx_size_bytes: 57671680, ort_min_version: "1.17", supports_directml: false },
];
const INSTALLED = { active_model_id: "htdemucs_ft", installed: { htdemucs_ft: { id: "htdemucs_ft", version: "4.0.1", file_path: "/m/x.onnx", sha256: SHA, size_bytes: 168820736, installed_at_unix: 1, license: "MIT" } } };

/** Opens the dialog over a program whose status and manifest the test changes as it goes. */
async function openManager(page: Page) {
  const program = { status: { state: "Idle" } as StatusAnswer, manifest: { active_model_id: null, installed: {} } as unknown };
  const ok = (value: unknown) => () => ({ ok: value });
  await openStems(page, {
    get_stem_capabilities: ok({ active_model_id: null, built_in_separator_name: "Quorvane Basic Algorithmic Separator", built_in_quality_note: "Works offline at once.", ai_model_installed: false, directml_supported: false, execution_backend: "CPU (ONNX Runtime)", models_dir: "/home/dj/.local/share/quorvane/models" }),
    list_stem_model_catalog: ok(CATALOGUE),
    get_stem_model_manifest: () => ({ ok: program.manifest }),
    get_stem_download_status: () => ({ ok: program.status }),
    start_stem_model_download: (c: CommandMessage) => (c.args.modelId === "htdemucs_6s" ? { err: "Model not in catalog: htdemucs_6s" } : { ok: null }),
  });
  await page.getByRole("button", { name: "Manage Neural AI Stem Models..." }).click();
  const dialog = page.getByRole("dialog", { name: "Stem model manager" });
  await expect(dialog.getByText("CPU (ONNX Runtime)")).toBeVisible();
  return { program, dialog };
}

test("the model manager shows each download state the program reports", async ({ page }, testInfo) => {
  const { program, dialog } = await openManager(page);
  await expect(dialog.getByText("CPU Inference Mode")).toBeVisible();
  // A digest is claimed only where the catalogue publishes one.
  await expect(dialog.getByTestId("model-htdemucs_ft")).toContainText("SHA-256 Checked");
  await expect(dialog.getByTestId("model-htdemucs_6s")).toContainText("No published SHA-256");
  await expect(dialog.getByTestId("model-htdemucs_6s")).not.toContainText("SHA-256 Checked");
  await expect(dialog.getByText("Source: models/htdemucs • Est. Size: 160.0 MB • ORT ≥ 1.17")).toBeVisible();

  // With no model active the built-in button reads ACTIVE REZORE and still sends null.
  let m = mark();
  await dialog.getByRole("button", { name: "ACTIVE REZORE" }).click();
  await expect.poll(() => sentSince(m, "set_active_stem_model")).toEqual([{ modelId: null }]);

  // A download error lands in the message line.
  await dialog.getByTestId("model-htdemucs_6s").getByRole("button", { name: "Download ONNX" }).click();
  await expect(dialog.getByTestId("model-message")).toHaveText("Model not in catalog: htdemucs_6s");

  // The download states as the program reports them, poll by poll.
  await dialog.getByTestId("model-htdemucs_ft").getByRole("button", { name: "Download ONNX" }).click();
  await expect(dialog.getByTestId("model-message")).toHaveCount(0);
  program.status = { state: "Downloading", model_id: "htdemucs_ft", bytes_downloaded: 52428800, total_bytes: 167772160, speed_mbps: 12.34, attempt: 4 };
  await expect(dialog.getByText("Downloading htdemucs_ft (Attempt 4/4)...")).toBeVisible();
  await expect(dialog.getByText("50.0 MB / 160.0 MB")).toBeVisible();
  await expect(dialog.getByText("12.3 MB/s")).toBeVisible();
  await expect(dialog.getByTestId("model-htdemucs_ft").getByRole("button", { name: "Downloading..." })).toBeDisabled();
  await expect(dialog.getByTestId("download-bar")).toHaveAttribute("style", /width: 31\.25%/);
  await page.screenshot({ path: testInfo.outputPath("stem-model-manager-downloading.png") });
  m = mark();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await expect.poll(() => sentSince(m, "cancel_stem_model_download").length).toBe(1);
  program.status = { state: "VerifyingSha256", model_id: "htdemucs_ft" };
  await expect(dialog.getByText("Verifying SHA-256 cryptographic digest for htdemucs_ft...")).toBeVisible();
  program.status = { state: "Failed", model_id: "htdemucs_ft", error: "SHA-256 mismatch" };
  await expect(dialog.getByText("Download Failed (htdemucs_ft): SHA-256 mismatch")).toBeVisible();
  // The card of the model says so too, with its own Retry.
  await expect(dialog.getByTestId("model-failure-htdemucs_ft")).toHaveText("Download Failed: SHA-256 mismatchRetry / Resume");
  await expect(dialog.getByTestId("model-failure-htdemucs_6s")).toHaveCount(0);
  m = mark();
  await dialog.getByTestId("model-failure-htdemucs_ft").getByRole("button", { name: "Retry / Resume" }).click();
  await expect.poll(() => sentSince(m, "start_stem_model_download")).toEqual([{ modelId: "htdemucs_ft" }]);
  program.status = { state: "Cancelled", model_id: "htdemucs_ft" };
  await expect(dialog.getByTestId("download-status")).toHaveText("");
  await expect(dialog.getByTestId("model-failure-htdemucs_ft")).toHaveCount(0);
  program.status = { state: "Installed", model_id: "htdemucs_ft", sha256: SHA, verified: true };
  await expect(dialog.getByText("Installed & SHA-256 Verified (0123456789abcdef...)")).toBeVisible();
  program.status = { state: "Installed", model_id: "htdemucs_ft", sha256: SHA, verified: false };
  await expect(dialog.getByText("Installed, not verified: no published SHA-256 to check (0123456789abcdef...)")).toBeVisible();
});

test("an installed model shows its verified file, is deleted only after Yes, and nothing is read once the dialog is closed", async ({ page }, testInfo) => {
  await installPageClock(page);
  const { program, dialog } = await openManager(page);
  program.manifest = INSTALLED;
  await expect(dialog.getByText("Verified Local File (161.0 MB) • SHA-256: 0123456789abcdef01234567...")).toBeVisible();
  await expect(dialog.getByRole("button", { name: "ACTIVE AI MODEL" })).toBeVisible();
  await expect(dialog.getByRole("button", { name: "USE BUILT-IN" })).toBeVisible();
  await expect(page.getByTestId("stems-model-chip")).toHaveText("AI Model: htdemucs_ft");
  await page.screenshot({ path: testInfo.outputPath("stem-model-manager-installed.png") });

  // Deleting asks first: No sends nothing, Yes sends the delete.
  const m = mark();
  await dialog.getByRole("button", { name: "Delete HTDemucs Fine-Tuned" }).click();
  await dialog.getByRole("button", { name: "No" }).click();
  await dialog.getByRole("button", { name: "Delete HTDemucs Fine-Tuned" }).click();
  expect(sentSince(m, "delete_stem_model")).toEqual([]);
  await dialog.getByRole("button", { name: "Yes" }).click();
  await expect.poll(() => sentSince(m, "delete_stem_model")).toEqual([{ modelId: "htdemucs_ft" }]);

  // Closed: no read is sent any more, though three of the poll's periods pass on the page's clock.
  await dialog.getByRole("button", { name: "Close" }).click();
  await expect(dialog).toHaveCount(0);
  await pausePageClock(page);
  await commandsDelivered(page);
  const reads = mark();
  await page.clock.runFor(3 * STEM_MANAGER_POLL_MS);
  await commandsDelivered(page);
  expect(sentSince(reads, "get_stem_download_status")).toEqual([]);
});

test("in the preview the studio loads demo tracks and the dialog shows the built-in defaults", async ({ page }) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  server = await startPageServer();
  await page.goto(`${server.origin}/index.html`);
  await page.getByRole("tab", { name: "Stems 2.0" }).click();
  await expect(page.getByTestId("stems-model-chip")).toHaveText("Quorvane Basic Algorithmic Separator (Multi-Band + Mid/Side)");
  await expect(page.getByText("QUICK LOAD TRACKS TO STEMS STUDIO (4)")).toBeVisible();
  await page.getByRole("button", { name: "Load A Cybernetic Horizon" }).click();
  await expect(page.getByTestId("stem-title-0")).toHaveText("Cybernetic Horizon");
  await page.getByRole("button", { name: "Manage Neural AI Stem Models..." }).click();
  const dialog = page.getByRole("dialog", { name: "Stem model manager" });
  await expect(dialog.getByRole("button", { name: "ACTIVE REZORE" })).toBeVisible();
  await expect(dialog.getByTestId("download-status")).toHaveCount(0);
  await dialog.getByRole("button", { name: "Close" }).click();
  expect(errors).toEqual([]);
});
