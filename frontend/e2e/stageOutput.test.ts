// The stage output across two pages of one browser: the main window's video panel steering the
// stage page (as a preview tab through local storage, and through the fake program's event
// relay), the visualiser's WebGL pixels, full screen, and the record sent only on change.
import { expect, test, type BrowserContext, type Page } from "@playwright/test";
import { STORE_TELEMETRY_INTERVAL_MS } from "../src/shell/shellRuntime";
import { fakeProgram, telemetryPayload, TOKEN } from "./support/fakeProgram";
import { commandsDelivered, holdPageClock } from "./support/pageClock";
import { startPageServer, type PageServer } from "./support/pageServer";

// Two pages drawing WebGL in software share this machine's cores with other builds.
test.describe.configure({ timeout: 90_000 });

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const STAGE_STATE = "quorvane://stage-state";

/** The main window on the video layout, after loading `title` on deck A from the song list (which
 * the video layout, taller, leaves no room for at this window size). */
async function openMain(context: BrowserContext, fragment: string, title: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${server.origin}/index.html${fragment}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await page.getByRole("button", { name: `Load ${title} to deck A` }).click();
  await expect(page.getByTestId("deck-title-0")).toHaveText(title);
  await page.getByRole("tab", { name: "Video & Karaoke" }).click();
  await expect(page.getByTestId("video-panel")).toBeVisible();
  return page;
}

/** The stage page by its query, or (`byFlag`) as the program's stage window marks it before the page's script runs. */
async function openStage(context: BrowserContext, fragment: string, byFlag = false): Promise<Page> {
  const page = await context.newPage();
  // Small while the test works: the software WebGL of both pages shares the same few cores.
  await page.setViewportSize({ width: 480, height: 270 });
  if (byFlag) await page.addInitScript(() => ((window as { __QUORVANE_STAGE_WINDOW__?: unknown }).__QUORVANE_STAGE_WINDOW__ = true));
  await page.goto(`${server.origin}/index.html${byFlag ? "" : "?window=stage"}${fragment}`);
  await expect(page.getByTestId("stage-view")).toBeVisible();
  return page;
}

/** RGBA of the stage canvas's bottom-left pixel, read in an animation frame right after the page drew. */
function cornerPixel(page: Page): Promise<number[]> {
  return page.evaluate(
    () =>
      new Promise<number[]>((resolve) => {
        const canvas = document.querySelector("[data-testid=stage-canvas]") as HTMLCanvasElement;
        requestAnimationFrame(() => {
          const gl = canvas.getContext("webgl2")!;
          const out = new Uint8Array(4);
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
          resolve([...out]);
        });
      }),
  );
}

test("preview: the video panel steers a stage tab of the same browser, and the halo's corner is night blue", async ({ context }, testInfo) => {
  server = await startPageServer();
  const main = await openMain(context, "", "Cybernetic Horizon");
  const stage = await openStage(context, "");
  const pill = stage.getByTestId("stage-pill");
  await expect(pill).toContainText("Stage Output • Deck A • Neon Tunnel");

  await main.getByRole("button", { name: "Plasma Grid" }).click();
  await expect(pill).toContainText("Stage Output • Deck A • Plasma Grid");

  await expect(main.getByTestId("video-caption")).toContainText("Cybernetic Horizon");
  await expect(stage.getByTestId("stage-banner")).toContainText("Cybernetic Horizon");
  // The preview load brings lyrics: the first line shows before its time stamp has come.
  await expect(stage.getByTestId("lyric-current")).toHaveText("Quorvane live system ready");
  await expect(main.getByTestId("video-lyrics")).toContainText("Quorvane live system ready");

  // Deck B chosen by hand: it holds nothing, the stage says so.
  const panel = main.getByTestId("video-panel");
  await panel.getByRole("button", { name: "B", exact: true }).click();
  await expect(panel.getByRole("button", { name: "B", exact: true })).toHaveAttribute("aria-pressed", "true");
  await expect(pill).toContainText("Deck B");
  await expect(stage.getByTestId("stage-banner")).toContainText("QUORVANE STAGE OUTPUT");
  await expect(main.getByTestId("video-lyrics")).toHaveText("No synchronized .lrc lyrics found for Deck B.");
  await panel.getByRole("button", { name: "AUTO" }).click();
  await main.getByTitle("Toggle Now Playing Banner on Stage Out").click();
  await expect(stage.getByTestId("stage-banner")).toHaveCount(0);
  await main.getByTitle("Toggle Now Playing Banner on Stage Out").click();

  await main.getByRole("button", { name: "Spectrum Halo" }).click();
  await expect(pill).toContainText("Spectrum Halo");
  const [r, g, b, alpha] = await cornerPixel(stage);
  // (0.03, 0.03, 0.09) of 255, where the halo's ring is far away.
  expect([Math.abs(r! - 8) <= 1, Math.abs(g! - 8) <= 1, Math.abs(b! - 23) <= 1, alpha]).toEqual([true, true, true, 255]);

  await main.getByRole("button", { name: "Neon Tunnel" }).click();
  await expect(pill).toContainText("Neon Tunnel");
  // In a tab, full screen is the browser's own.
  await stage.keyboard.press("F11");
  await expect(stage.getByRole("button", { name: "Exit Fullscreen" })).toBeVisible();
  await expect.poll(() => stage.evaluate(() => document.fullscreenElement !== null)).toBe(true);
  await stage.keyboard.press("F11");
  await expect(stage.getByRole("button", { name: "Fullscreen (F11)" })).toBeVisible();
  await expect.poll(() => stage.evaluate(() => document.fullscreenElement !== null)).toBe(false);

  await stage.setViewportSize({ width: 1200, height: 740 });
  await expect.poll(() => stage.evaluate(() => window.innerWidth)).toBe(1200);
  await main.screenshot({ path: testInfo.outputPath("video-layout.png") });
  await stage.screenshot({ path: testInfo.outputPath("stage-page.png") });
  console.log(`screenshots: ${testInfo.outputPath("video-layout.png")} ${testInfo.outputPath("stage-page.png")}`);

  // The stage-out button opens the stage page as a browser window in the preview.
  const [popup] = await Promise.all([context.waitForEvent("page"), main.getByTestId("stage-out").click()]);
  await expect(main.getByTestId("stage-out")).toHaveText("STAGE OUT: LIVE");
  expect(new URL(popup.url()).search).toBe("?window=stage");
});

test("through the program: a stage page opened late syncs at once, and playback sends no record", async ({ context }) => {
  server = await startPageServer(fakeProgram({ answers: { toggle_stage_window: () => ({ ok: true }) } }));
  const bridge = server.bridge!;
  const records = () => bridge.emits.filter((e) => e.event === STAGE_STATE);
  // The pages' clock moves only as the test moves it: the playback below takes 1.5 s of it.
  await holdPageClock(context);
  const main = await openMain(context, `#t=${TOKEN}`, "First Light");
  await expect(main.getByTestId("video-caption")).toHaveText("Test Artist — First Light");
  await expect.poll(() => records().at(-1)?.payload).toMatchObject({ trackTitle: "First Light", bpm: 120, sourceDeck: 0 });

  // Playback: every 30 ms of the page's clock a new position, beat and level, for 1.5 s.
  const before = records().length;
  const playing = (i: number) => telemetryPayload([{ flags: 1, playheadFrame: i * 1323, totalFrames: 2646000, vuPeakLeft: (i % 5) / 5 }]);
  for (let i = 1; i <= 50; i++) {
    bridge.sendEvent("quorvane://telemetry", playing(i));
    await main.clock.runFor(30);
  }
  // The store takes a snapshot at most once per interval of the page's clock: once the last one
  // has reached the page, the next interval shows it.
  await expect
    .poll(async () => {
      await main.clock.runFor(STORE_TELEMETRY_INTERVAL_MS);
      return main.getByTestId("video-position").textContent();
    })
    .toBe("1.5s");
  // A record sent meanwhile would have reached the program before this command's answer.
  await commandsDelivered(main);
  expect(records().length).toBe(before);

  // A stage page opened now asks for the record and gets it from the main window.
  const stage = await openStage(context, `#t=${TOKEN}`, true);
  await expect(stage.getByTestId("stage-banner")).toContainText("First Light");
  await expect.poll(() => bridge.emits.some((e) => e.event === "quorvane://stage-request-sync")).toBe(true);
  // The main window's answer: one record. The banner may already show it from local storage.
  await expect.poll(() => records().length).toBe(before + 1);

  // Full screen goes through the program: F11 either way, Escape only while on, double click.
  const fullscreenArgs = () => bridge.commands.filter((c) => c.cmd === "set_stage_fullscreen").map((c) => c.args.fullscreen);
  await stage.keyboard.press("Escape");
  await stage.keyboard.press("F11");
  await expect(stage.getByRole("button", { name: "Exit Fullscreen" })).toBeVisible();
  await stage.keyboard.press("Escape");
  await expect(stage.getByRole("button", { name: "Fullscreen (F11)" })).toBeVisible();
  await stage.keyboard.press("Escape");
  await stage.mouse.dblclick(640, 360);
  await stage.keyboard.press("F11");
  await expect.poll(fullscreenArgs).toEqual([true, false, true, false]);
  await stage.getByRole("button", { name: "Close" }).click();
  await expect.poll(() => bridge.commands.some((c) => c.cmd === "close_stage_window")).toBe(true);

  // The stage-out button: a fresh record first, then the program's window toggle; closing clears it.
  const emitted = records().length;
  await main.getByTestId("stage-out").click();
  await expect(main.getByTestId("stage-out")).toHaveText("STAGE OUT: LIVE");
  await expect.poll(() => records().length).toBe(emitted + 1);
  bridge.sendEvent("quorvane://stage-closed", null);
  await expect(main.getByTestId("stage-out")).toHaveText("STAGE OUT");
});
