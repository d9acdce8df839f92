// The screens against a fake program behind the bridge: what each control sends, the start-up
// overlay's percent, telemetry-driven drawing, and the session checkpoint and restore.
import { expect, test, type Page } from "@playwright/test";
import { CHECKPOINT_INTERVAL_MS } from "../src/shell/shellRuntime";
import { fakeProgram, telemetryPayload, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { commandsDelivered, holdPageClock } from "./support/pageClock";
import { startPageServer, type CommandMessage, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function open(page: Page, options: FakeProgramOptions = {}): Promise<void> {
  server = await startPageServer(fakeProgram(options));
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
}

async function openReady(page: Page, options: FakeProgramOptions = {}): Promise<void> {
  await open(page, options);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
}

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd).map((c) => c.args);
const sentSince = (mark: number, cmd?: string) => server.bridge!.commands.slice(mark).filter((c) => cmd === undefined || c.cmd === cmd);
const mark = () => server.bridge!.commands.length;

async function loadDeckA(page: Page, title = "First Light"): Promise<void> {
  await page.getByRole("button", { name: `Load ${title} to deck A` }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText(title);
}

/** Drags from the centre of a control by (dx, dy) pixels. */
async function drag(page: Page, selector: ReturnType<Page["locator"]>, dx: number, dy: number): Promise<void> {
  const box = (await selector.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2);
  await page.mouse.move(x + dx, y + dy);
  await page.mouse.up();
}

test("the program's init-progress events never push the overlay past 92 %", async ({ page }, testInfo) => {
  await open(page, { initProgress: () => ({ percent: 20, stage: "Opening library", detail: "", ready: false, error: null }) });
  await expect(page.getByTestId("startup-percent")).toHaveText("20%");
  server.bridge!.sendEvent("quorvane://init-progress", { percent: 97, stage: "Rezore Online", detail: "", ready: true, error: null });
  await expect(page.getByTestId("startup-percent")).toHaveText("92%");
  await page.screenshot({ path: testInfo.outputPath("startup-overlay.png") });
});

test("deck transport, pitch range, jog and knobs send what the hands did", async ({ page }, testInfo) => {
  await openReady(page);
  await loadDeckA(page);

  // CUE on a stopped deck stamps the cue point, on a playing deck previews while held.
  let m = mark();
  await page.getByTestId("cue-0").hover();
  await page.mouse.down();
  await page.mouse.up();
  await expect.poll(() => sentSince(m, "deck_cue_action").map((c) => c.args)).toEqual([
    { deck: 0, setNew: true, playWhileHeld: true },
    { deck: 0, setNew: false, playWhileHeld: false },
  ]);
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ flags: 1, totalFrames: 2646000 }]));
  await expect(page.getByTestId("play-0")).toHaveText("II");
  m = mark();
  await page.getByTestId("cue-0").hover();
  await page.mouse.down();
  await page.mouse.up();
  await expect.poll(() => sentSince(m, "deck_cue_action").map((c) => c.args)).toEqual([
    { deck: 0, setNew: false, playWhileHeld: true },
    { deck: 0, setNew: false, playWhileHeld: false },
  ]);

  // The range button walks ±8 % → ±16 % → ±50 % → ±100 % → ±6 %.
  const range = page.getByTestId("range-0");
  await expect(range).toHaveText("±8%");
  for (const label of ["±16%", "±50%", "±100%", "±6%"]) {
    await range.click();
    await expect(range).toHaveText(label);
  }
  await expect.poll(() => sent("set_deck_param").filter((a) => a.param === "PitchRangePct").map((a) => a.value)).toEqual([0.16, 0.5, 1, 0.06]);

  // Jog: across ±π the platter turns a little forwards; a big step is clamped to 6.
  const jog = (await page.getByLabel("Jog wheel deck A").boundingBox())!;
  const cx = jog.x + jog.width / 2;
  const cy = jog.y + jog.height / 2;
  const at = (angle: number) => [cx + 40 * Math.cos(angle), cy + 40 * Math.sin(angle)] as const;
  const jogVelocities = (from: number) => sentSince(from, "set_deck_param").filter((c) => c.args.param === "JogVelocity").map((c) => c.args.value as number);
  m = mark();
  await page.mouse.move(...at(3.1));
  await page.mouse.down();
  await page.mouse.move(...at(-3.1));
  await page.mouse.up();
  await expect.poll(() => jogVelocities(m).length).toBe(3);
  const [touch, across, release] = jogVelocities(m);
  expect([touch, release]).toEqual([0, 0]);
  expect(across!).toBeGreaterThan(1.8);
  expect(across!).toBeLessThan(2.9); // about 2.33, not −6
  await expect.poll(() => sentSince(m, "set_deck_param").filter((c) => c.args.param === "JogTouchActive").map((c) => c.args.value)).toEqual([1, 0]);
  m = mark();
  await page.mouse.move(...at(0));
  await page.mouse.down();
  await page.mouse.move(...at(0.5));
  await page.mouse.up();
  await expect.poll(() => jogVelocities(m)).toEqual([0, 6, 0]);

  // Knob: 100 px up from 0.5 reaches 1.0; with Shift the same drag adds 0.12.
  const hi = page.getByTestId("strip-0").getByRole("slider", { name: "HI" });
  await drag(page, hi, 0, -100);
  await expect(hi).toHaveAttribute("aria-valuenow", "1");
  await hi.dblclick();
  await expect(hi).toHaveAttribute("aria-valuenow", "0.5");
  await page.keyboard.down("Shift");
  await drag(page, hi, 0, -100);
  await page.keyboard.up("Shift");
  await expect(hi).toHaveAttribute("aria-valuenow", "0.62");
  await page.screenshot({ path: testInfo.outputPath("deck-controls.png") });
});

test("the slicer jumps within the eight-beat window of the playhead", async ({ page }) => {
  await openReady(page);
  await loadDeckA(page); // 120 BPM at 44100 Hz
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ playheadFrame: 200000, totalFrames: 2646000 }]));
  await page.getByTestId("pads-0").getByRole("button", { name: "SLICER" }).click();
  const m = mark();
  await page.getByText("SLICE 4", { exact: true }).click();
  await expect.poll(() => sentSince(m, "trigger_hot_cue").map((c) => c.args)).toEqual([{ deck: 0, targetFrame: 242550, quantize: false, playImmediately: true }]);
});

test("mixer texts and smart crossfader, FX units and sampler pads", async ({ page }, testInfo) => {
  await openReady(page);
  const strip = page.getByTestId("strip-0");
  const hi = strip.getByRole("slider", { name: "HI" });
  await drag(page, hi, 0, 70); // 0.5 − 70 × 0.0067 = 0.031
  await page.keyboard.down("Shift");
  await drag(page, hi, 0, 9); // − 9 × 0.0012 = 0.0202
  await page.keyboard.up("Shift");
  await expect(hi).toHaveAttribute("aria-valuetext", "-11.5dB");
  const flt = strip.getByRole("slider", { name: "FLT" });
  await drag(page, flt, 0, 37); // 0 − 37 × 0.0067 × 2 = −0.496
  await expect(flt).toHaveAttribute("aria-valuetext", "L50");
  let m = mark();
  await page.getByRole("button", { name: "STEM BLEND" }).click();
  await expect.poll(() => sentSince(m, "set_global_param").map((c) => c.args)).toEqual([{ param: "CrossfaderFusionEnabled", value: 2 }]);

  await expect(page.getByTestId("fx-chip-0")).toHaveText("FX1: Beat Echo (0.5B)");
  await expect(page.getByTestId("fx-chip-1")).toHaveText("FX2: Dub Tape (0.5B)");
  await page.getByText("DUAL 3-SLOT FX & 16-PAD SAMPLER").click();
  const unit = page.getByTestId("fx-unit-0");
  const fxWrites = (from: number) => sentSince(from, "set_fx_param").map((c) => [c.args.param, c.args.value]);
  // The unit's first change carries its whole state, so the engine plays what the ribbon shows.
  m = mark();
  await unit.getByRole("button", { name: "B", exact: true }).click();
  await expect.poll(() => fxWrites(m).length).toBe(13);
  expect(fxWrites(m).slice(0, 4)).toEqual([["Enabled", 0], ["WetDry", 0.45], ["BeatDivision", 0.5], ["DeckAssignMask", 3]]);
  m = mark();
  await unit.getByRole("button", { name: "A", exact: true }).click();
  await expect.poll(() => fxWrites(m)).toEqual([["DeckAssignMask", 2]]);
  m = mark();
  await page.getByLabel("FX 1 slot 2 effect").selectOption("Spiral");
  await expect.poll(() => fxWrites(m)).toEqual([
    ["Slot1Enabled", 1], ["Slot1Type", 1], ["Slot1Param", 0.55],
    ["Slot2Enabled", 0], ["Slot2Type", 8], ["Slot2Param", 0.45],
    ["Slot3Enabled", 0], ["Slot3Type", 3], ["Slot3Param", 0.35],
  ]);
  // Only the FX writes: the page's own periodic reads (gig health) may fall in this stretch.
  expect(sentSince(m, "set_fx_param").every((c: CommandMessage) => c.args.unit === 0)).toBe(true);
  await page.screenshot({ path: testInfo.outputPath("fx-units.png") });

  await page.getByRole("button", { name: "16-Slot Sampler" }).click();
  m = mark();
  await page.getByText("CHORD", { exact: true }).click();
  await expect.poll(() => sentSince(m, "trigger_sampler_pad").map((c) => c.args)).toEqual([{ slotIndex: 15, velocity: 1, looping: false }]);
  await page.screenshot({ path: testInfo.outputPath("sampler.png") });
});

test("meters light 14 segments at full scale, 11 at half, none at −80 dBFS", async ({ page }) => {
  await openReady(page);
  server.bridge!.sendEvent(
    "quorvane://telemetry",
    telemetryPayload([{ vuPeakLeft: 1, vuPeakRight: 1 }, { vuPeakLeft: 0.5, vuPeakRight: 0.5 }], { peakL: 0.0001, peakR: 0.0001 }),
  );
  const lit = (testId: string) =>
    page.evaluate((id) => {
      const canvas = document.querySelector(`[data-testid=${id}]`) as HTMLCanvasElement;
      const ctx = canvas.getContext("2d")!;
      const segment = (canvas.height - 22.5) / 14;
      const colours: string[] = [];
      for (let k = 0; k < 14; k++) {
        // The middle of segment k (its top at height − 1.5 − (k + 1) × (segment + 1.5)).
        const y = Math.floor(canvas.height - 1.5 - (k + 1) * (segment + 1.5) + segment / 2);
        const [r, g, b] = ctx.getImageData(3, y, 1, 1).data;
        colours.push(`${r},${g},${b}`);
      }
      return colours;
    }, testId);
  const litColours = new Set(["34,197,94", "245,158,11", "239,68,68"]);
  const count = async (id: string) => (await lit(id)).filter((c) => litColours.has(c)).length;
  await expect.poll(() => count("vu-0")).toBe(14);
  const full = await lit("vu-0");
  expect(full[0]).toBe("34,197,94"); // green at the bottom
  expect(full[9]).toBe("245,158,11"); // amber from segment 10
  expect(full[13]).toBe("239,68,68"); // red at the top
  expect(await count("vu-1")).toBe(11);
  expect(await count("vu-master")).toBe(0);
});

test("a loop on the deck tints its stretch of the WebGL lane", async ({ page }) => {
  await openReady(page);
  await loadDeckA(page);
  // 100 frames per bin at 44100 Hz: a loop over bins 1000 to 1441 (one second) right of the playhead.
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ playheadFrame: 0, totalFrames: 2646000, loopStartFrame: 100000, loopEndFrame: 144100 }]));
  const pixels = () =>
    page.evaluate(
      () =>
        new Promise<number[][]>((resolve) => {
          const canvas = document.querySelector("[data-testid=lane-gl-0]") as HTMLCanvasElement;
          requestAnimationFrame(() => {
            const gl = canvas.getContext("webgl2")!;
            // Lane spans 8 s (3528 bins) with the playhead at a quarter: bin b sits at 0.25 + b / 3528.
            resolve(
              [0.25 + 1200 / 3528, 0.25 + 1800 / 3528].map((share) => {
                const out = new Uint8Array(4);
                gl.readPixels(Math.floor(canvas.width * share), 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
                return [...out];
              }),
            );
          });
        }),
    );
  // At the lane's bottom edge the bands rarely reach: background, tinted inside the loop only.
  await expect.poll(async () => (await pixels())[0]).not.toEqual([10, 10, 22, 255]);
  const [inside, outside] = await pixels();
  expect(outside).toEqual([10, 10, 22, 255]);
  // 24 % of the way from the background to (0.02, 0.71, 0.83).
  expect(inside![0]).toBeCloseTo(0.76 * 10 + 0.24 * 5.1, -1);
  expect(inside![1]).toBeCloseTo(0.76 * 10 + 0.24 * 181, -1);
  expect(inside![2]).toBeCloseTo(0.76 * 22 + 0.24 * 211.7, -1);
});

test("saves the checkpoint within 3 s of a load, keys in order, and restores a saved set", async ({ page }, testInfo) => {
  const saved = {
    layout: "4-deck",
    crossfaderPos: 0.5,
    autoplayCursor: 7,
    activePlaylistName: "Friday",
    automixQueueTrackIds: [1, 2, 99, 3],
    decks: [{ trackId: 2, playheadFrame: 5000.7 }, null, null, null],
  };
  await holdPageClock(page);
  await openReady(page, { sessionCheckpoint: { updated_at_unix: 1700000000, was_clean_exit: false, payload_json: JSON.stringify(saved) } });
  await expect(page.getByTestId("restore-banner")).toContainText("Unexpected shutdown / power-loss detected");
  await page.screenshot({ path: testInfo.outputPath("restore-banner.png") });
  expect(sent("save_session_checkpoint")).toEqual([]);

  const m = mark();
  await page.getByRole("button", { name: "Restore Set" }).click();
  await expect(page.getByRole("tab", { name: "4-Deck Club" })).toHaveAttribute("aria-selected", "true");
  await expect(page.getByTestId("deck-title-0")).toHaveText("Second Wind");
  await expect.poll(() => sentSince(m, "deck_seek").map((c) => c.args)).toEqual([{ deck: 0, targetFrame: 5000 }]);
  // The page's clock has not moved since the shell started its checkpoint timer: one period
  // brings the first save, and it holds the restored deck.
  await page.clock.runFor(CHECKPOINT_INTERVAL_MS);
  await expect.poll(() => sentSince(m, "save_session_checkpoint").length).toBe(1);
  const { args } = sentSince(m, "save_session_checkpoint")[0]!;
  const payload = JSON.parse(args.payloadJson as string);
  expect(args.wasCleanExit).toBe(false);
  expect(Object.keys(payload)).toEqual(["layout", "crossfaderPos", "autoplayCursor", "activePlaylistName", "automixQueueTrackIds", "decks", "playedTrackIds"]);
  // Three of the four queue tracks are found: the saved cursor of 7 becomes 3.
  expect(payload).toMatchObject({ layout: "4-deck", crossfaderPos: 0.5, autoplayCursor: 3, activePlaylistName: "Friday", automixQueueTrackIds: [1, 2, 3] });
  expect(payload.decks[0]).toEqual({ trackId: 2, playheadFrame: expect.any(Number) });
  expect(payload.decks.slice(1)).toEqual([null, null, null]);
});

test("a plain deck load is checkpointed when the 3 s timer next fires, and not before", async ({ page }) => {
  await holdPageClock(page);
  await openReady(page);
  // Nothing to restore yet: a whole period passes without a save.
  await page.clock.runFor(CHECKPOINT_INTERVAL_MS);
  await loadDeckA(page);
  await page.clock.runFor(CHECKPOINT_INTERVAL_MS - 1);
  await commandsDelivered(page);
  expect(sent("save_session_checkpoint")).toEqual([]);
  await page.clock.runFor(1);
  await expect.poll(() => sent("save_session_checkpoint").length).toBe(1);
  const payload = JSON.parse(sent("save_session_checkpoint")[0]!.payloadJson as string);
  expect(payload.decks).toEqual([{ trackId: 1, playheadFrame: 0 }, null, null, null]);
});

test("an empty hot cue pad stamps a cue at the playhead and shows it at once", async ({ page }) => {
  await openReady(page);
  const pad = page.getByTestId("pads-0").getByRole("button", { name: "1 SET CUE" });
  await pad.click(); // no track: nothing happens
  expect(sent("save_hot_cue")).toEqual([]);
  await loadDeckA(page);
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ playheadFrame: 88200.4, totalFrames: 2646000 }]));
  await expect.poll(() => page.evaluate(() => document.querySelector("[data-testid=deck-0]")!.textContent)).toContain("-00:58.0");
  await pad.click();
  await expect.poll(() => sent("save_hot_cue")).toEqual([{ trackId: 1, slotIndex: 0, startFrame: 88200, label: "Cue 1", colorHex: "#00E5FF" }]);
  await expect(page.getByTestId("pads-0").getByRole("button", { name: "1 Cue 1" })).toBeVisible();
  // Pressed again, the pad now jumps to its cue.
  const m = mark();
  await page.getByTestId("pads-0").getByRole("button", { name: "1 Cue 1" }).click();
  await expect.poll(() => sentSince(m, "trigger_hot_cue").map((c) => c.args)).toEqual([{ deck: 0, targetFrame: 88200, quantize: true, playImmediately: true }]);
});

test("the divider resizes the deck area within 110 to 480 px and hides it", async ({ page }) => {
  await openReady(page);
  const area = page.getByTestId("deck-area");
  const divider = page.getByTestId("divider");
  const box = (await divider.boundingBox())!;
  const start = (await area.boundingBox())!.height;
  await page.mouse.move(box.x + 300, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 300, box.y + box.height / 2 - 60);
  await page.mouse.up();
  expect((await area.boundingBox())!.height).toBeCloseTo(start - 60, 0);
  await page.mouse.move(box.x + 300, box.y - 60 + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 300, 5);
  await page.mouse.up();
  expect((await area.boundingBox())!.height).toBe(110);
  await page.getByRole("button", { name: "Expand Song List" }).click();
  await expect(divider).toContainText("Song List Maximized");
  await expect(area).toHaveCount(0);
  await page.getByRole("button", { name: "Show Decks" }).click();
  await expect(area).toBeVisible();
});

test("Space plays deck A, Shift+Space deck B only, and number keys jump to the deck's hot cues", async ({ page }) => {
  await openReady(page);
  await page.getByTestId("header").click({ position: { x: 2, y: 2 } });
  const plays = (from: number) => sentSince(from, "set_deck_param").filter((c) => c.args.param === "Play").map((c) => [c.args.deck, c.args.value]);
  let m = mark();
  await page.keyboard.press("Space");
  await page.keyboard.press("Shift+Space");
  await page.keyboard.press("Space");
  await expect.poll(() => plays(m)).toEqual([[0, 1], [1, 1], [0, 0]]);

  // "1" without a cue in slot 0 does nothing; after stamping one, "1" jumps to it.
  await loadDeckA(page);
  await page.getByTestId("header").click({ position: { x: 2, y: 2 } });
  m = mark();
  await page.keyboard.press("1");
  await page.keyboard.press("7");
  // Space after them, twice to leave the deck as it was: once its commands have come, any
  // hot cue the number keys sent would have come before them.
  await page.keyboard.press("Space");
  await page.keyboard.press("Space");
  await expect.poll(() => plays(m).length).toBe(2);
  expect(sentSince(m, "trigger_hot_cue")).toEqual([]);
  await page.getByTestId("pads-0").getByRole("button", { name: "1 SET CUE" }).click();
  await expect(page.getByTestId("pads-0").getByRole("button", { name: "1 Cue 1" })).toBeVisible();
  await page.getByTestId("header").click({ position: { x: 2, y: 2 } });
  m = mark();
  await page.keyboard.press("1");
  await expect.poll(() => sentSince(m, "trigger_hot_cue").map((c) => c.args)).toEqual([{ deck: 0, targetFrame: 0, quantize: true, playImmediately: true }]);
});
