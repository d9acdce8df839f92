// Soak of a long autoplay set against the real program (figures reported, never asserted): a
// program of its own on a fresh data folder, a page driving autoplay through QV_SOAK_SONGS (62 by
// default) short generated songs of their own tempos, each faded into the next; the program's
// resident memory and the page's script heap are read after 10, 30 and 60 songs and at the end,
// to show whether memory levels off over a set. About five seconds a song.
// Run by scripts/run-bench (QV_BENCH=1 npx playwright test --project=bench), after a build.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, test, type Page } from "@playwright/test";
import type { DeckState } from "../src/backend/records";
import { freePort, invokeProgram, PROGRAM, startProgram, stopProgram } from "../e2e/support/programProcess";
import { queueSongs } from "../e2e/support/autoplaySongs";
import { pulsingWav } from "../e2e/support/wavFiles";

const SONGS = Number(process.env.QV_SOAK_SONGS ?? 62);
const SONG_SEC = 10;
const MARKS = [10, 30, 60];

/** The resident memory of process `pid`, in MiB. */
function residentMiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:")) ?? "VmRSS: 0 kB";
  return Number(line.replace(/[^0-9]/g, "")) / 1024;
}

const pageHeapMiB = (page: Page) =>
  page.evaluate(() => ((performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0) / 1048576);

test("memory over a long autoplay set", async ({ page }, testInfo) => {
  test.skip(!existsSync(PROGRAM), "no program built to soak");
  test.setTimeout((SONGS * 12 + 300) * 1000);
  const folder = mkdtempSync(path.join(tmpdir(), "quorvane-autoplay-soak-"));
  const music = path.join(folder, "music");
  const program = await startProgram(path.join(folder, "data"), await freePort());
  try {
    // Distinct songs, as a set has them: each its own tempo, so each is its own track and analysis.
    mkdirSync(music);
    const titles = Array.from({ length: SONGS }, (_, i) => `Soak ${String(i + 1).padStart(3, "0")}`);
    titles.forEach((title, i) => writeFileSync(path.join(music, `${title}.wav`), pulsingWav(110 + (i % 30), SONG_SEC)));

    await page.goto(program.url);
    await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 90_000 });
    await queueSongs(page, music, titles);
    console.log(`[autoplay soak] ${SONGS} songs queued`);
    await page.getByRole("tab", { name: "Autoplay" }).click();
    await page.getByTestId("autoplay-control-bar").getByRole("button", { name: "5s", exact: true }).click();

    const pid = program.child.pid!;
    const lines = [`start: program ${residentMiB(pid).toFixed(1)} MiB resident, page heap ${(await pageHeapMiB(page)).toFixed(1)} MiB`];
    await page.getByRole("button", { name: "START AUTOPLAY" }).click();

    // A song counts once it is loaded onto a deck (the first two at the start).
    let loads = 0;
    const onDecks: (number | null)[] = [null, null];
    const marks = [...MARKS.filter((m) => m < SONGS), SONGS];
    const started = Date.now();
    while (marks.length > 0) {
      const decks = (await invokeProgram(program.url, "get_deck_states")).ok as DeckState[];
      decks.slice(0, 2).forEach((deck, d) => {
        const id = deck.track?.id ?? null;
        if (id !== null && id !== onDecks[d]) loads++;
        onDecks[d] = id;
      });
      if (loads >= marks[0]!) {
        const line = `after ${marks.shift()} songs (${((Date.now() - started) / 60000).toFixed(1)} min): program ${residentMiB(pid).toFixed(1)} MiB resident, page heap ${(await pageHeapMiB(page)).toFixed(1)} MiB`;
        lines.push(line);
        console.log(`[autoplay soak] ${line}`);
      }
      await page.waitForTimeout(500);
    }
    await page.getByRole("button", { name: "STOP AUTOPLAY" }).click();
    await testInfo.attach("figures", { body: lines.join("\n"), contentType: "text/plain" });
    console.log(`[autoplay soak]\n${lines.join("\n")}`);
  } finally {
    await stopProgram(program);
    rmSync(folder, { recursive: true, force: true });
  }
});
