// What two tabs and a restart show, against a program of the test's own with no sound server: a
// crate or playlist made, renamed or deleted in one tab reaches the other; the crossfader curve
// buttons show the program's curve; the texts name what is true here; Escape closes Prep's inline
// forms; the library's folder and Smart Query fields keep to what they stand for; Clear List asks
// first; and Restore Set after a restart brings back the queue's played marks.
import { expect, test, type Page } from "@playwright/test";
import { BOOTH_SIZES, openReady, screenshotAtBoothSizes, withOwnProgram } from "../support/ownProgram";
import { programBuilt } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");
test.use({ viewport: BOOTH_SIZES[0] });

// No sound server answers this address, so the engine runs on its headless clock.
const NO_SOUND_SERVER = "unix:/nonexistent/quorvane-no-sound-server";

async function withoutSoundServer(body: () => Promise<void>): Promise<void> {
  const before = process.env.PULSE_SERVER;
  process.env.PULSE_SERVER = NO_SOUND_SERVER;
  try {
    await body();
  } finally {
    if (before === undefined) delete process.env.PULSE_SERVER;
    else process.env.PULSE_SERVER = before;
  }
}

const sidebar = (page: Page) => page.getByTestId("crate-sidebar");

test("crates made in one tab reach the other; the curve, the texts, Escape and the library's fields say what holds", async ({ context }, testInfo) => {
  test.setTimeout(300_000);
  await withoutSoundServer(() =>
    withOwnProgram("tabs", async ({ running }) => {
      const first = await context.newPage();
      const second = await context.newPage();
      await openReady(first, running.url);
      await openReady(second, running.url);

      // The program's default curve (0.25) is none of the named ones: its value shows instead.
      const mixer = first.getByTestId("mixer");
      for (const name of ["SMOOTH", "CLUB", "SCRATCH"]) {
        await expect(mixer.getByRole("button", { name, exact: true })).toHaveAttribute("aria-pressed", "false");
      }
      await expect(mixer.getByTestId("curve-value")).toHaveText("0.25");
      await screenshotAtBoothSizes(first, testInfo, "curve-default");
      await mixer.getByRole("button", { name: "CLUB", exact: true }).click();
      await expect(mixer.getByRole("button", { name: "CLUB", exact: true })).toHaveAttribute("aria-pressed", "true");
      await expect(mixer.getByTestId("curve-value")).toHaveCount(0);
      // The other tab follows the program's curve.
      await expect(second.getByTestId("mixer").getByRole("button", { name: "CLUB", exact: true })).toHaveAttribute("aria-pressed", "true");

      // The health chip names the cause, and Settings says why no device is listed.
      await first.getByTestId("health-chip").click();
      const health = first.getByTestId("health-popover");
      await expect(health).toContainText("No Sound Output — no sound server answered; the headless clock plays in silence");
      await expect(health).not.toContainText("USB");
      await screenshotAtBoothSizes(first, testInfo, "health-no-sound-server");
      await first.getByTestId("health-chip").click();
      await first.getByTitle("Audio (PulseAudio) & MIDI/HID Controller Settings").click();
      const settings = first.getByTestId("settings-modal");
      await expect(settings.getByTestId("no-devices")).toHaveText(
        "No output devices: no sound server answered, or it offers none. The engine keeps time on its silent headless clock until one appears.",
      );
      await expect(settings).not.toContainText("inside the Quorvane program");
      await screenshotAtBoothSizes(first, testInfo, "settings-no-devices");

      // The library's folder field follows the base folder set in Settings at once, and keeps
      // what was typed when the layout changes.
      await settings.getByLabel("Default Playlist Base Folder").fill("/srv/music/base");
      await first.keyboard.press("Escape");
      await expect(settings).toHaveCount(0);
      const folderField = first.getByLabel("Music Folder Path");
      await expect(folderField).toHaveValue("/srv/music/base");
      await folderField.fill("/srv/music/typed");
      await first.getByRole("tab", { name: "4-Deck Club" }).click();
      await expect(first.getByTestId("deck-3")).toBeVisible();
      await expect(folderField).toHaveValue("/srv/music/typed");
      await first.getByRole("tab", { name: "2-Deck Pro" }).click();
      await expect(folderField).toHaveValue("/srv/music/typed");

      // The Smart Query field empties with the search it made.
      const smart = first.getByLabel("Smart Query");
      await smart.fill("90-95");
      await first.getByRole("button", { name: "Filter", exact: true }).click();
      await expect(first.getByLabel("Search library")).toHaveValue("90-95");
      await expect(first.locator("[data-testid^=track-row-]")).toHaveCount(0);
      await first.getByLabel("Search library").fill("");
      await expect(smart).toHaveValue("");
      await expect(first.locator("[data-testid^=track-row-]", { hasText: "Concrete Turntable Flip" })).toBeVisible();

      // Escape closes Prep's inline forms.
      await first.getByRole("tab", { name: "Prep Studio" }).click();
      await second.getByRole("tab", { name: "Prep Studio" }).click();
      for (const [button, form] of [["New Playlist", "Create New Playlist"], ["Smart Crate", "Create Smart Crate"]] as const) {
        await sidebar(first).getByRole("button", { name: button, exact: true }).click();
        await expect(first.getByRole("form", { name: form })).toBeVisible();
        await first.keyboard.press("Escape");
        await expect(first.getByRole("form", { name: form })).toHaveCount(0);
      }

      // A playlist and a smart crate made in the first tab show in the second; so do a rename
      // and a delete. The time from Save to the other tab's sidebar goes to the report.
      const made = async (button: string, name: string, fill?: (page: Page) => Promise<void>) => {
        await sidebar(first).getByRole("button", { name: button, exact: true }).click();
        await first.getByLabel("Playlist Name").fill(name);
        if (fill) await fill(first);
        // Timed by the pages' own clocks: when the second tab's sidebar first holds the name.
        const shown = second.evaluate(
          (name) =>
            new Promise<number>((resolve) => {
              const holds = () => [...document.querySelectorAll("[data-testid=crate-sidebar] *")].some((e) => e.textContent === name);
              const observer = new MutationObserver(() => {
                if (!holds()) return;
                observer.disconnect();
                resolve(Date.now());
              });
              observer.observe(document.body, { subtree: true, childList: true, characterData: true });
            }),
          name,
        );
        // From the moment the page takes the Save press (the browser's own delay before it is no
        // part of the figure).
        await first.evaluate(() =>
          document.addEventListener("submit", () => ((window as unknown as { savedAt: number }).savedAt = Date.now()), { capture: true, once: true }),
        );
        await first.getByRole("button", { name: "Save", exact: true }).click();
        await expect(sidebar(second).getByText(name, { exact: true })).toBeVisible();
        const saved = await first.evaluate(() => (window as unknown as { savedAt: number }).savedAt);
        return (await shown) - saved;
      };
      const playlistMs = await made("New Playlist", "Warm Up");
      const crateMs = await made("Smart Crate", "Late Peak", async (page) => {
        await page.getByLabel("Min BPM").fill("120");
        await page.getByLabel("Max BPM").fill("130");
      });
      testInfo.annotations.push({ type: "crate reaches the other tab", description: `playlist ${playlistMs} ms, smart crate ${crateMs} ms (from the Save press to the other tab)` });
      await screenshotAtBoothSizes(second, testInfo, "crates-from-other-tab");

      await sidebar(first).getByRole("button", { name: "Edit Warm Up" }).click();
      await first.getByLabel("Playlist Name").fill("Opening Set");
      await first.getByRole("button", { name: "Save", exact: true }).click();
      await expect(sidebar(second).getByText("Opening Set", { exact: true })).toBeVisible();
      await expect(sidebar(second).getByText("Warm Up", { exact: true })).toHaveCount(0);
      await sidebar(first).getByRole("button", { name: "Delete Late Peak", exact: true }).click();
      await sidebar(first).getByRole("button", { name: "Yes", exact: true }).click();
      await expect(sidebar(second).getByText("Late Peak", { exact: true })).toHaveCount(0);
    }),
  );
});

test("Clear List asks first, and Restore Set after a restart brings back the queue with its played marks", async ({ page, browser }, testInfo) => {
  test.setTimeout(300_000);
  await withoutSoundServer(() =>
    withOwnProgram("restore-marks", async ({ running, restart }) => {
      await openReady(page, running.url);
      const titles = ["Cybernetic Horizon", "Neon Midnight Groove", "Subterranean Bassline"];
      for (const title of titles) await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
      await page.getByRole("tab", { name: "Autoplay" }).click();
      const row = (title: string) => page.getByTestId(/^queue-row-\d+$/).filter({ hasText: title });
      await row("Neon Midnight Groove").click({ button: "right" });
      await page.getByRole("menuitem", { name: "Mark as Played ★" }).click();
      await expect(row("Neon Midnight Groove").getByLabel("Played")).toBeVisible();

      // Clear List asks; Keep and Escape leave the list whole.
      const screen = page.getByTestId("autoplay-screen");
      const question = screen.getByRole("group", { name: "Clear the autoplay list?" });
      await screen.getByRole("button", { name: "Clear List" }).click();
      await expect(question).toContainText("Remove all 3 songs?");
      await screenshotAtBoothSizes(page, testInfo, "clear-list-asks");
      await question.getByRole("button", { name: "Keep" }).click();
      await expect(question).toHaveCount(0);
      await screen.getByRole("button", { name: "Clear List" }).click();
      await page.keyboard.press("Escape");
      await expect(question).toHaveCount(0);
      await expect(page.getByTestId(/^queue-row-\d+$/)).toHaveCount(3);

      // The checkpoint is written every 3 s; the program keeps it over the restart.
      await expect
        .poll(async () => {
          const row = await page.evaluate(() => window.__QUORVANE_BACKEND__!.getSessionCheckpoint());
          return row ? (JSON.parse(row.payload_json) as { playedTrackIds?: number[] }).playedTrackIds?.length ?? 0 : 0;
        }, { timeout: 30_000 })
        .toBe(1);
      const again = await restart();
      // A browser of its own, as a new run's page shares no storage with the last run's.
      const fresh = await (await browser.newContext({ viewport: BOOTH_SIZES[0] })).newPage();
      await openReady(fresh, again.url);
      await fresh.getByRole("button", { name: "Restore Set" }).click();
      await fresh.getByRole("tab", { name: "Autoplay" }).click();
      await expect(fresh.getByTestId(/^queue-row-\d+$/)).toHaveCount(3);
      const freshRow = (title: string) => fresh.getByTestId(/^queue-row-\d+$/).filter({ hasText: title });
      await expect(freshRow("Neon Midnight Groove").getByLabel("Played")).toBeVisible();
      await expect(freshRow("Cybernetic Horizon").getByLabel("Played")).toHaveCount(0);
      await screenshotAtBoothSizes(fresh, testInfo, "restored-played-marks");

      // Clear empties it once asked.
      const freshScreen = fresh.getByTestId("autoplay-screen");
      await freshScreen.getByRole("button", { name: "Clear List" }).click();
      await freshScreen.getByRole("group", { name: "Clear the autoplay list?" }).getByRole("button", { name: "Clear", exact: true }).click();
      await expect(fresh.getByTestId(/^queue-row-\d+$/)).toHaveCount(0);
      await fresh.context().close();
    }),
  );
});
