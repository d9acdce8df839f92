// What the page shows of the program as it really is, against a fake program behind the bridge:
// the decks it finds playing when it connects, a restore that leaves them alone, the state of a
// lost connection that clears when the program is back, and a link the program refuses.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, LIBRARY, openOverFakeProgram, telemetryPayload, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd).map((c) => c.args);

async function open(page: Page, options: FakeProgramOptions = {}): Promise<void> {
  server = await openOverFakeProgram(page, options);
}

// Deck A plays "Second Wind" 20 s in; deck B holds "First Light", paused.
const PLAYING_DECKS = [
  { track: LIBRARY[1], playhead_frame: 20 * 44100, playing: true },
  { track: LIBRARY[0], playhead_frame: 0, playing: false },
  { track: null, playhead_frame: 0, playing: false },
  { track: null, playhead_frame: 0, playing: false },
];

test("a page that connects while decks play shows their tracks and positions, and Restore Set leaves a playing deck alone", async ({ page }, testInfo) => {
  const checkpoint = {
    updated_at_unix: 1,
    was_clean_exit: false,
    payload_json: JSON.stringify({ layout: "4-deck", crossfaderPos: 1, autoplayCursor: 0, activePlaylistName: null, automixQueueTrackIds: [3], decks: [{ trackId: 3, playheadFrame: 441000 }, null, { trackId: 1, playheadFrame: 0 }, null] }),
  };
  await open(page, { sessionCheckpoint: checkpoint, answers: { get_deck_states: () => ({ ok: PLAYING_DECKS }) } });
  await expect(page.getByTestId("deck-title-0")).toHaveText("Second Wind");
  await expect(page.getByTestId("deck-title-1")).toHaveText("First Light");
  // The offer names what it would change and keeps the playing deck out of it, from the deck
  // states alone, before any snapshot.
  await expect(page.getByTestId("restore-detail")).toHaveText("(Loads Deck C • Deck A keeps playing untouched • Queue of 1 song)");
  // The snapshots that follow show where deck A stands.
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ flags: 1, playheadFrame: 20 * 44100, totalFrames: 60 * 44100 }, { totalFrames: 60 * 44100 }]));
  await expect(page.getByTestId("deck-0")).toContainText("-00:40.0");
  await expect(page.getByTestId("play-0")).toHaveText("II");
  await page.screenshot({ path: testInfo.outputPath("connected-while-playing.png") });
  await page.getByRole("button", { name: "Restore Set" }).click();
  await expect(page.getByTestId("deck-title-2")).toHaveText("First Light");
  expect(sent("load_track_to_deck")).toEqual([{ deck: 2, trackId: 1 }]);
  expect(sent("deck_seek")).toEqual([]);
  expect(sent("set_deck_param").filter((a) => a.deck === 0)).toEqual([]);
  expect(sent("set_global_param").filter((a) => a.param === "CrossfaderPos")).toEqual([]);
  await expect(page.getByTestId("deck-title-0")).toHaveText("Second Wind");
});

test("a lost program shows the disconnected state with every control off, and a program back on its port clears it", async ({ page }, testInfo) => {
  await open(page, { answers: { get_deck_states: () => ({ ok: PLAYING_DECKS }) } });
  const port = Number(new URL(server.origin).port);
  await server.close();
  const banner = page.getByTestId("connection-banner");
  await expect(banner).toHaveText("Disconnected from the Quorvane program — reconnecting…");
  await expect(page.getByTestId("main-controls")).toHaveAttribute("inert", "");
  // A shortcut sends nothing while the program is gone.
  await page.keyboard.press("Space");
  await page.screenshot({ path: testInfo.outputPath("disconnected.png") });

  // The program comes back where the page expects it: start-up runs again and the decks return.
  server = await startPageServer(fakeProgram({ answers: { get_deck_states: () => ({ ok: PLAYING_DECKS }) } }), undefined, port);
  await expect(banner).toHaveCount(0, { timeout: 30_000 });
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await expect(page.getByTestId("main-controls")).not.toHaveAttribute("inert");
  await expect(page.getByTestId("deck-title-0")).toHaveText("Second Wind");
  expect(sent("get_deck_states").length).toBeGreaterThan(0);
  expect(sent("set_deck_param")).toEqual([]);
});

test("a link whose token the program refuses says so instead of a bare error", async ({ page }, testInfo) => {
  server = await startPageServer(fakeProgram());
  await page.goto(`${server.origin}/index.html#t=ffffffffffffffffffffffffffffffff`);
  await expect(page.getByTestId("connection-banner")).toHaveText("This link is not valid: open the address that the program printed");
  await expect(page.getByTestId("startup-overlay")).not.toContainText("Bridge connection closed");
  await page.screenshot({ path: testInfo.outputPath("refused-link.png") });
});
