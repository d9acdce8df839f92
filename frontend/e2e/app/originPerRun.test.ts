// Each run of the program serves its page on a host name of its own, even on the same port, so
// nothing another local user left on an earlier run's origin (a service worker, a page that
// answers the old address) meets the next run; the page trusts only its own run, and once nothing
// answers it at all it says the program stopped and sends its token nowhere more; and the display
// settings chosen in one run are there in the next, on its new origin. Each test starts programs
// of its own.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import { openReady, screenshotAtBoothSizes } from "../support/ownProgram";
import { freePort, invokeProgram, programBuilt, readPageAddress, startProgram, stopProgram, type Running } from "../support/programProcess";
import { startStandIn, type StandIn } from "../support/standIn";

test.skip(!programBuilt(), "no program built to test against");

const RESTARTED = "The Quorvane program was restarted: open the address it printed";
const STOPPED = "The Quorvane program has stopped or restarted: start it if needed and open the address it prints";

const portOf = (url: string) => readPageAddress(url).port;
const tokenOf = (url: string) => readPageAddress(url).token;

/** Runs `body` with a data folder of its own; whatever runs or stands in at the end is stopped. */
async function withRuns(name: string, body: (folder: string, running: Running[], standIns: StandIn[]) => Promise<void>): Promise<void> {
  const folder = mkdtempSync(path.join(tmpdir(), `quorvane-${name}-`));
  const running: Running[] = [];
  const standIns: StandIn[] = [];
  try {
    await body(folder, running, standIns);
  } finally {
    for (const standIn of standIns) await standIn.close();
    for (const run of running) await stopProgram(run);
    rmSync(folder, { recursive: true, force: true });
  }
}

async function openSettings(page: Page) {
  await page.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
  return page.getByRole("dialog");
}

test("a layout and font chosen in one run are there in the next, on another host name of the same port", async ({ page }) => {
  test.setTimeout(240_000);
  await withRuns("settings", async (folder, running) => {
    const port = await freePort();
    const first = await startProgram(folder, port);
    running.push(first);
    await openReady(page, first.url);
    await page.getByRole("tab", { name: "4-Deck Club" }).click();
    await (await openSettings(page)).getByRole("button", { name: "18px" }).click();
    // Kept by the program once its answers say so; a stop may not wait for a write still queued.
    await expect
      .poll(async () => (await invokeProgram(first.url, "get_display_settings")).ok)
      .toMatchObject({ "quorvane.ui.lastLayout": "4-deck", "quorvane.ui.listFontSizePx": "18" });
    await stopProgram(first);

    const second = await startProgram(folder, port);
    running.push(second);
    expect(portOf(second.url)).toBe(port);
    expect(readPageAddress(second.url).hostname).not.toBe(readPageAddress(first.url).hostname);
    await openReady(page, second.url);
    await expect(page.getByRole("tab", { name: "4-Deck Club" })).toHaveAttribute("aria-selected", "true");
    await expect((await openSettings(page)).getByTestId("font-size")).toHaveText("18px");
  });
});

test("a page whose program stopped, reconnecting to a stand-in that lets it in, says the program was restarted and sends it nothing", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withRuns("stand-in", async (folder, running, standIns) => {
    // On a fixed port, which anyone may take the moment the program has gone.
    const run = await startProgram(folder, await freePort());
    running.push(run);
    await openReady(page, run.url);
    await stopProgram(run);
    const standIn = await startStandIn(portOf(run.url));
    standIns.push(standIn);
    await expect(page.getByTestId("connection-banner-text")).toHaveText(RESTARTED, { timeout: 60_000 });
    await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
    // One upgrade, which carried the dead token; then no other attempt, and not one message.
    await page.waitForTimeout(3000);
    expect(standIn.upgrades).toEqual([`/bridge?t=${tokenOf(run.url)}`]);
    expect(standIn.received).toEqual([]);
    await page.screenshot({ path: testInfo.outputPath("stand-in-restarted.png") });
  });
});

test("a service worker left on an earlier run's origin never sees the next run's address", async ({ page, context }) => {
  test.setTimeout(240_000);
  await withRuns("service-worker", async (folder, running, standIns) => {
    const first = await startProgram(folder);
    running.push(first);
    await stopProgram(first);
    const oldOrigin = new URL(first.url).origin;

    // While the program is stopped another user holds its port, and a page of theirs registers a
    // service worker on that origin; from then on the worker answers every page load there.
    const standIn = await startStandIn(portOf(first.url));
    standIns.push(standIn);
    await page.goto(`${oldOrigin}/`);
    await expect(page).toHaveTitle("registered");
    await standIn.close();
    standIns.length = 0;
    const seen = async () => {
      const trap = await context.newPage();
      await trap.goto(`${oldOrigin}/index.html#t=looked`);
      const title = await trap.title();
      await trap.close();
      return JSON.parse(title) as string[];
    };
    expect(await seen()).toEqual([`${oldOrigin}/index.html#t=looked`]);

    // The next run listens on the very same port, under another name: its address, token and
    // all, is not the worker's to see.
    const second = await startProgram(folder, portOf(first.url));
    running.push(second);
    expect(new URL(second.url).origin).not.toBe(oldOrigin);
    await openReady(page, second.url);
    expect(await page.evaluate(() => navigator.serviceWorker.controller)).toBeNull();
    const after = await seen();
    expect(after).toHaveLength(2);
    expect(after.join(" ")).not.toContain(tokenOf(second.url));
  });
});

test("a page whose program stopped says so within seconds and then sends its token nowhere", async ({ page }, testInfo) => {
  test.setTimeout(240_000);
  await withRuns("stopped", async (folder, running, standIns) => {
    // On a fixed port, which anyone may take the moment the program has gone.
    const run = await startProgram(folder, await freePort());
    running.push(run);
    await openReady(page, run.url);
    await stopProgram(run);
    // Five seconds of refusals and the page gives up; the wait below only bounds a stalled machine.
    await expect(page.getByTestId("connection-banner-text")).toHaveText(STOPPED, { timeout: 30_000 });
    await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
    await screenshotAtBoothSizes(page, testInfo, "program-stopped");
    // Whoever takes the port now hears nothing from the page: no upgrade, so no token.
    const standIn = await startStandIn(portOf(run.url));
    standIns.push(standIn);
    await page.waitForTimeout(4000);
    expect(standIn.upgrades).toEqual([]);
    expect(standIn.received).toEqual([]);
    await expect(page.getByTestId("connection-banner-text")).toHaveText(STOPPED);
  });
});
