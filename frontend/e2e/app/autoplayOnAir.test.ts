// Autoplay keeps the set on air against the real program: a driving tab frozen by the browser's
// debugger holds the set for about 3 s before a waiting tab takes the drive and fades on time, and
// the frozen tab follows when it runs again. Each test starts its own `quorvane --headless`.
import { expect, test } from "@playwright/test";
import type { DeckState } from "../../src/backend/records";
import { autoplayInOneOfTwoTabs, ELSEWHERE, withSongsProgram } from "../support/autoplaySongs";
import { screenshotAtBoothSizes } from "../support/ownProgram";
import { invokeProgram, programBuilt, type Running } from "../support/programProcess";

test.skip(!programBuilt(), "no program built to test against");

const SONGS = ["Air One", "Air Two", "Air Three"];
const SONG_SEC = 40;
const RATE = 44100;

const withProgram = (body: (program: Running, musicFolder: string) => Promise<void>) => withSongsProgram("autoplay-on-air", SONGS, SONG_SEC, body);

const deckStates = async (program: Running) => (await invokeProgram(program.url, "get_deck_states")).ok as DeckState[];

test("a driving tab frozen by the debugger holds the set about 3 s: a waiting tab takes the drive and fades on time, and the frozen tab follows when it runs again", async ({ page, context }, testInfo) => {
  test.setTimeout(240_000);
  await withProgram(async (program, musicFolder) => {
    const second = await autoplayInOneOfTwoTabs(page, context, program.url, musicFolder, SONGS);

    // Deck 1 is put 9 s from its end: its fade is due in 4 s. The driving tab freezes now.
    expect((await invokeProgram(program.url, "deck_seek", { deck: 0, targetFrame: (SONG_SEC - 9) * RATE })).err).toBeUndefined();
    const debug = await context.newCDPSession(page);
    await debug.send("Debugger.enable");
    await debug.send("Debugger.pause");
    const frozenAt = Date.now();

    // The second tab takes the drive once the program has heard nothing for 3 s.
    await expect(second.getByTestId("autoplay-elsewhere")).toHaveCount(0, { timeout: 15_000 });
    const heldMs = Date.now() - frozenAt;
    testInfo.annotations.push({ type: "stalled driver held the set (ms)", description: String(heldMs) });
    expect(heldMs).toBeGreaterThan(2500);

    // The fade comes while deck 1 still plays: no dead air.
    await expect.poll(async () => (await deckStates(program))[1]!.playing, { timeout: 15_000 }).toBe(true);
    const [one] = await deckStates(program);
    expect(one!.playing).toBe(true);
    expect(one!.playhead_frame).toBeLessThan(SONG_SEC * RATE - RATE);
    await expect(second.getByTestId("autoplay-badge-1")).toHaveText("ON AIR", { timeout: 20_000 });
    await screenshotAtBoothSizes(second, testInfo, "autoplay-taken-from-frozen-tab");

    // The frozen tab runs again: it follows the tab that drives now.
    await debug.send("Debugger.resume");
    await debug.send("Debugger.disable");
    await expect(page.getByTestId("autoplay-elsewhere")).toHaveText(ELSEWHERE, { timeout: 15_000 });
    await expect(second.getByTestId("autoplay-elsewhere")).toHaveCount(0);
    await expect.poll(async () => (await deckStates(program))[0]!.track?.title, { timeout: 20_000 }).toBe("Air Three");
    await expect(page.getByTestId("autoplay-badge-1")).toHaveText("ON AIR");
  });
});
