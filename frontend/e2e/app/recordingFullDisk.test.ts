// A data folder whose disk fills up, against a program of the test's own on a small file system
// (skipped where none can be mounted): a deck load on the nearly full disk says once that the
// stem cache was skipped and why; a start the full disk refuses says so in words; a recording
// whose disk refuses it says at once that it is held in memory and how long is left, counting
// down, and that the held audio was written once room returns; and a recording whose disk stays
// full past what the program holds in memory stops by itself, REC goes off and the toast says
// why and how long the kept file is; a start on a disk too small for the library's file says the
// disk is full and names the folder. Each toast is screenshot at
// 1440×900 and 1200×740 and measured for cut text.
import { expect, test, type Page, type TestInfo } from "@playwright/test";
import { clippedTexts } from "../support/layoutChecks";
import { BOOTH_SIZES, openReady } from "../support/ownProgram";
import { programBuilt, stopProgram } from "../support/programProcess";
import { smallDiskProgram, smallDisksPossible, type SmallDiskProgram } from "../support/smallDiskProgram";

test.skip(!programBuilt(), "no program built to test against");
test.skip(!smallDisksPossible(), "no small file system can be mounted here");

async function toastShots(page: Page, testInfo: TestInfo, name: string, testId = "recording-toast"): Promise<void> {
  for (const size of BOOTH_SIZES) {
    await page.setViewportSize(size);
    const toast = page.getByTestId(testId);
    await expect(toast).toBeVisible();
    expect.soft((await clippedTexts(page)).filter((fault) => fault.includes(`[${testId}]`)), `${name} at ${size.width}`).toEqual([]);
    const box = (await toast.boundingBox())!;
    expect.soft(box.x >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height, `${name} inside the window`).toBe(true);
    await page.screenshot({ path: testInfo.outputPath(`${name}-${size.width}x${size.height}.png`) });
  }
}

test("a nearly full disk skips the stem cache, a full one refuses a recording's start, and a recording it keeps refusing stops with what was kept", async ({ page }, testInfo) => {
  test.setTimeout(300_000);
  let program: SmallDiskProgram | null = null;
  try {
    // Room for the starter pack and a little more.
    program = await smallDiskProgram(48);
    await page.setViewportSize(BOOTH_SIZES[0]!);
    await openReady(page, program.running.url);
    const rec = page.getByTestId("record");
    const toast = page.getByTestId("recording-toast");

    // The deck plays its stems from memory; the page hears once why no cache file was written.
    await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
    await expect(page.getByTestId("booth-toast")).toHaveText(
      /^Stem cache skipped: the disk is nearly full \(only \d+ MB would stay free; the stem cache leaves at least 1\.1 GB\)\. Stems play from memory\.$/,
    );
    await toastShots(page, testInfo, "stem-cache-skipped", "booth-toast");

    program.fill();
    await rec.click();
    await expect(toast).toHaveText("Recording could not start: The disk is full (No space left on device)");
    await expect(toast).toHaveAttribute("role", "alert");
    await expect(rec).toHaveText("REC WAV");
    await toastShots(page, testInfo, "recording-refused");

    program.freeUp();
    await rec.click();
    await expect(toast).toHaveText(/^Recording started: .*\.wav$/);
    await expect(rec).toHaveText("REC LIVE");
    // A few seconds reach the file before the disk fills.
    await page.waitForTimeout(3000);
    const held = /^Disk full: holding the recording in memory, (\d+) s left$/;
    const secondsLeft = async () => Number(held.exec((await toast.textContent()) ?? "")?.[1]);
    program.fill();
    const refused = Date.now();
    await expect(toast).toHaveText(held);
    testInfo.annotations.push({ type: "from the refused write to the notice (a figure, not asserted)", description: `${Date.now() - refused} ms` });
    await expect(toast).toHaveAttribute("role", "alert");
    await expect(rec).toHaveText("REC LIVE");
    const first = await secondsLeft();
    await toastShots(page, testInfo, "recording-held");
    await expect.poll(secondsLeft, { timeout: 10_000 }).toBeLessThan(first);

    program.freeUp();
    await expect(toast).toHaveText(/^Disk has room again: the held audio was written to Quorvane_Mix_\d+\.wav\.$/);
    await expect(rec).toHaveText("REC LIVE");
    await toastShots(page, testInfo, "recording-held-written");

    program.fill();
    await expect(toast).toHaveText(held);
    // The program holds 30 s of what the disk refuses before it gives up.
    await expect(toast).toHaveText(/^Recording stopped: the disk stayed full for 30 s\. Kept \d:\d\d in Quorvane_Mix_\d+\.wav\.$/, {
      timeout: 120_000,
    });
    await expect(rec).toHaveText("REC WAV");
    await toastShots(page, testInfo, "recording-stopped");
    program.freeUp();
  } finally {
    if (program) {
      await stopProgram(program.running);
      program.remove();
    }
  }
});

test("a start on a disk too small for the library says the disk is full and names the folder", async ({ page }, testInfo) => {
  test.setTimeout(300_000);
  let program: SmallDiskProgram | null = null;
  try {
    // Too small for the library's file: the start stops where the disk refuses it.
    program = await smallDiskProgram("64k");
    await page.setViewportSize(BOOTH_SIZES[0]!);
    await page.goto(program.running.url);
    const overlay = page.getByTestId("startup-overlay");
    await expect(overlay).toContainText("Startup Error");
    await expect(overlay).toContainText(/The disk is full: \/\S+\/Quorvane has no room left \(.+\)\. Free some space on that disk and retry\./);
    // The overlay covers the screen by design: only its error must sit whole inside the window.
    const error = overlay.getByText(/^The disk is full: /);
    for (const size of BOOTH_SIZES) {
      await page.setViewportSize(size);
      const box = (await error.boundingBox())!;
      expect.soft(box.x >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height, `start error inside at ${size.width}`).toBe(true);
      expect.soft(await error.evaluate((e) => e.scrollWidth <= e.clientWidth), `start error unclipped at ${size.width}`).toBe(true);
      await page.screenshot({ path: testInfo.outputPath(`start-disk-full-${size.width}x${size.height}.png`) });
    }
  } finally {
    if (program) {
      await stopProgram(program.running);
      program.remove();
    }
  }
});
