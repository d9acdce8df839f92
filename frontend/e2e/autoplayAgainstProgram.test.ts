// The autoplay screen against a fake program behind the bridge: what it reports when a load fails,
// how its queue follows the library's analysis, and what its drawer counts and keeps.
import { expect, test, type Page } from "@playwright/test";
import type { TrackRecord } from "../src/backend/records";
import { fakeProgram, LIBRARY, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function openAutoplay(page: Page, queued: string[], options: FakeProgramOptions = {}): Promise<void> {
  server = await startPageServer(fakeProgram(options));
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  for (const title of queued) await page.getByRole("button", { name: `Add ${title} to Autoplay Queue` }).click();
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await expect(page.getByTestId("autoplay-screen")).toBeVisible();
}

test("staging reports a load that failed instead of a song staged", async ({ page }, testInfo) => {
  const gone = "Cannot open /music/Second Wind.wav: No such file or directory";
  await openAutoplay(page, ["First Light", "Second Wind", "Third Rail"], {
    answers: {
      load_track_to_deck: (command) => (command.args.trackId === 2 ? { err: gone } : fakeProgram().answer(command)),
    },
  });
  const status = page.getByTestId("autoplay-status");
  await page.getByTestId("queue-row-0").getByRole("button", { name: "Cue D1+D2" }).click();
  await expect(status).toHaveText(`Cannot load "Second Wind" on Deck 2: ${gone}`);
  await expect(page.getByTestId("autoplay-badge-0")).toHaveText("CUED (PAUSED)");

  // The same through the menu, with the failing song on deck 1.
  await page.getByTestId("queue-row-1").click({ button: "right" });
  await page.getByRole("menuitem", { name: /Setup Autoplay/ }).click();
  await expect(status).toHaveText(`Cannot load "Second Wind" on Deck 1: ${gone}`);
  await page.screenshot({ path: testInfo.outputPath("autoplay-staging-failed.png") });

  // A song that loads still reads as staged.
  await page.getByTestId("queue-row-2").getByRole("button", { name: "Cue D1+D2" }).click();
  await expect(status).toHaveText('Staged "Third Rail" on Deck 1 & "First Light" on Deck 2. Click START AUTOPLAY when ready.');
});

test("when the library reports an update the queue's rows take the analysed values, in place", async ({ page }) => {
  let analysed = false;
  const afterAnalysis = (track: TrackRecord) => ({ ...track, bpm: track.id === 1 ? 97.5 : 131.2, camelot_key: "4B" });
  await openAutoplay(page, ["First Light", "Second Wind"], {
    answers: {
      get_tracks_by_ids: (command) => ({
        ok: LIBRARY.filter((t) => (command.args.trackIds as number[]).includes(t.id)).map((t) => (analysed ? afterAnalysis(t) : t)),
      }),
    },
  });
  await page.getByTestId("queue-row-1").click({ button: "right" });
  await page.getByRole("menuitem", { name: /Set As Next/ }).click();
  await expect(page.getByTestId("queue-row-0")).toContainText("120.0 BPM");

  analysed = true;
  server.bridge!.sendEvent("quorvane://library-updated", null);
  await expect(page.getByTestId("queue-row-0")).toContainText("97.5 BPM");
  await expect(page.getByTestId("queue-row-1")).toContainText("131.2 BPM");
  await expect(page.getByTestId("queue-row-0")).toContainText("First Light");
  await expect(page.getByTestId("queue-row-1")).toContainText("NEXT");

  // A saved playlist stores what the queue now shows.
  await page.getByRole("button", { name: "Save / Export..." }).click();
  const save = page.getByRole("dialog", { name: "SAVE / EXPORT AUTOPLAY PLAYLIST" });
  await save.getByRole("textbox").first().fill("Analysed");
  await save.getByRole("button", { name: "Save Playlist" }).click();
  await expect
    .poll(() => server.bridge!.commands.filter((c) => c.cmd === "save_internal_playlist").map((c) => (c.args.playlist as { entries: { bpm: number; camelot_key: string }[] }).entries.map((e) => [e.bpm, e.camelot_key])))
    .toEqual([[[97.5, "4B"], [131.2, "4B"]]]);
});
