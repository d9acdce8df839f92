// The autoplay screen and playlist dialogs against a fake program: resolving a playlist with
// missing songs, an empty crate, deleting the selected saved playlist by id, files dropped from
// the desktop onto a deck card, row drags and the jump to a deck's song.
import { expect, test, type Page } from "@playwright/test";
import type { SavedPlaylistEntry } from "../src/backend/records";
import { asDesktopWindow, fakeProgram, TOKEN, trackRecord, type FakeProgramOptions } from "./support/fakeProgram";
import { holdPageClock } from "./support/pageClock";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const SIX = Array.from({ length: 6 }, (_, i) => trackRecord(i + 1, `Row ${i + 1}`, 120 + i));
const DROPPED = [trackRecord(11, "Dropped A", 124), trackRecord(12, "Dropped B", 125), trackRecord(13, "Dropped C", 126)];

async function openAutoplay(page: Page, answers: FakeProgramOptions["answers"] = {}, queued = 0): Promise<void> {
  server = await startPageServer(
    fakeProgram({
      answers: {
        search_tracks: () => ({ ok: SIX }),
        load_track_to_deck: (c) => ({ ok: [...SIX, ...DROPPED].find((t) => t.id === c.args.trackId) }),
        ...answers,
      },
    }),
  );
  // As the program's desktop window, whose file and folder choosers these screens open.
  await asDesktopWindow(page);
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  for (const track of SIX.slice(0, queued)) await page.getByRole("button", { name: `Add ${track.title} to Autoplay Queue` }).click();
  await page.getByRole("tab", { name: "Autoplay" }).click();
}

// A found row: lit, for 1.8 s of the page's clock.
const LIT = "rgba(67, 56, 202, 0.4)";
const HIGHLIGHT_MS = 1800;
const FRAME_MS = 16;

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd).map((c) => c.args);

function entry(i: number): SavedPlaylistEntry {
  return { relative_path: `Set/song-${i}.flac`, original_path: `/old/Set/song-${i}.flac`, file_name: `song-${i}.flac`, title: `Song ${i}`, artist: "A", album: "", genre: "", duration_sec: 60, bpm: 124, camelot_key: "8A" };
}

test("a playlist of 10 with 3 missing loads 10 rows, 3 of them red, and says so", async ({ page }, testInfo) => {
  const payload = { version: 1, name: "Gig", base_folder: "/old", saved_at: "2026-01-01T00:00:00Z", entries: Array.from({ length: 10 }, (_, i) => entry(i + 1)) };
  await openAutoplay(page, {
    open_playlist_dialog: () => ({ ok: payload }),
    resolve_playlist_entries: (c) => ({
      ok: (c.args.entries as SavedPlaylistEntry[]).map((e, i) => ({
        found: i < 7,
        attempted_path: `/mnt/usb/${e.relative_path}`,
        track: i < 7 ? trackRecord(100 + i, e.title, 124) : null,
        entry: e,
      })),
    }),
  });
  await page.getByRole("button", { name: "Load / Recall..." }).click();
  const dialog = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
  await dialog.getByRole("button", { name: "Open Playlist File (.qvpl)..." }).click();
  await dialog.getByRole("textbox").fill("/mnt/usb/");
  await expect(dialog.getByText("/mnt/usb/Set/song-1.flac")).toBeVisible();
  await dialog.getByTestId("load-selected-playlist").click();
  await expect(page.getByTestId("autoplay-status")).toHaveText('Loaded "Gig": 7 found, 3 missing (highlighted in red).');
  expect(sent("resolve_playlist_entries")[0]).toMatchObject({ baseFolder: "/mnt/usb/" });
  await expect(page.locator("[data-testid^=queue-row-]")).toHaveCount(10);
  await expect(page.locator("[data-testid^=queue-row-]", { hasText: "MISSING" })).toHaveCount(3);
  await expect(page.getByTestId("queue-row-9")).toHaveAttribute("title", "FILE NOT FOUND: /mnt/usb/Set/song-10.flac");
  await expect(page.getByRole("button", { name: "3 Missing • Relocate..." })).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath("autoplay-missing-rows.png") });
});

test("an empty crate says it has no songs and leaves the queue alone; delete clears the selection by id", async ({ page }) => {
  const summary = { id: "Set_1", name: "Set #1", base_folder: "", saved_at: "", track_count: 2 };
  let saved = [summary];
  await openAutoplay(
    page,
    {
      list_crates: () => ({ ok: [{ id: 7, name: "Closing", color_hex: "#FF2A85", is_smart_crate: false, smart_rules_json: "{}", track_count: 0 }] }),
      search_tracks: (c) => ({ ok: (c.args.filter as { crate_id: number | null }).crate_id === 7 ? [] : SIX }),
      list_saved_playlists: () => ({ ok: saved }),
      load_internal_playlist: () => ({ ok: { version: 1, name: "Set #1", base_folder: "", saved_at: "", entries: [entry(1), entry(2)] } }),
      delete_internal_playlist: () => {
        saved = [];
        return { ok: null };
      },
    },
    2,
  );
  await page.getByRole("button", { name: "Load / Recall..." }).click();
  const dialog = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
  await dialog.getByTestId("crate-7").getByRole("button", { name: "+ Append" }).click();
  await expect(dialog.getByRole("alert")).toHaveText('Prep Studio playlist "Closing" has no songs yet.');
  await expect(page.getByTestId("queue-title")).toHaveText("Autoplay Playlist (2 Songs)");

  await dialog.getByRole("button", { name: /^Set #1/ }).click();
  await expect(dialog.getByTestId("selected-playlist")).toContainText("Set #1 (2 songs)");
  await dialog.getByRole("button", { name: "Delete saved playlist Set #1" }).click();
  await expect.poll(() => sent("delete_internal_playlist")).toEqual([{ id: "Set_1" }]);
  await expect(dialog.getByTestId("selected-playlist")).toHaveCount(0);
  await expect(dialog.getByText("Saved Playlists (0)")).toBeVisible();
});

test("three files dropped on Deck 2 load the first and queue the rest just before NEXT", async ({ page }) => {
  await openAutoplay(page, { import_audio_files: () => ({ ok: DROPPED }) }, 6);
  await page.getByTestId("queue-row-4").click({ button: "right" });
  await page.getByRole("menuitem", { name: /Set As Next/ }).click();
  const card = (await page.getByTestId("autoplay-card-1").boundingBox())!;
  const position = { x: card.x + card.width / 2, y: card.y + card.height / 2 };
  const paths = ["/drop/a.flac", "/drop/b.flac", "/drop/c.flac"];
  server.bridge!.sendEvent("quorvane://file-drop", { type: "over", paths, position });
  await expect(page.getByTestId("autoplay-badge-1")).toHaveText("DROP SONG TO LOAD HERE");
  server.bridge!.sendEvent("quorvane://file-drop", { type: "drop", paths, position });
  await expect(page.getByTestId("autoplay-status")).toHaveText('Loaded "Dropped A" onto Deck 2 and queued 2 more.');
  await expect.poll(() => sent("import_audio_files")).toEqual([{ paths }]);
  await expect.poll(() => sent("load_track_to_deck")).toEqual([{ deck: 1, trackId: 11 }]);
  await expect.poll(() => sent("deck_seek")).toEqual([{ deck: 1, targetFrame: 0 }]);
  await expect(page.getByTestId("queue-row-4")).toContainText("Dropped B");
  await expect(page.getByTestId("queue-row-5")).toContainText("Dropped C");
  await expect(page.getByTestId("queue-row-6")).toContainText("NEXT");
  await expect(page.getByTestId("queue-row-6")).toContainText("Row 5");
});

test("rows dragged onto a card load there, onto a row move there; D1 clears the filter to find deck 1's song", async ({ page }) => {
  // The found row is lit for a while of the page's clock, which stands still until moved.
  await holdPageClock(page);
  await openAutoplay(page, {}, 4);
  const dragTo = async (from: string, to: string) => {
    const a = (await page.getByTestId(from).boundingBox())!;
    const b = (await page.getByTestId(to).boundingBox())!;
    await page.mouse.move(a.x + 20, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 30, a.y + a.height / 2 + 10);
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2 + 4);
    await page.mouse.up();
  };
  await dragTo("queue-row-2", "autoplay-card-0");
  await expect(page.getByTestId("autoplay-status")).toHaveText('Loaded "Row 3" onto Deck 1.');
  await expect.poll(() => sent("load_track_to_deck")).toEqual([{ deck: 0, trackId: 3 }]);
  await expect.poll(() => sent("deck_seek")).toEqual([{ deck: 0, targetFrame: 0 }]);

  await dragTo("queue-row-0", "queue-row-3");
  await expect(page.getByTestId("queue-row-3")).toContainText("Row 1");

  await page.getByLabel("Filter songs or filenames").fill("Row 4");
  await expect(page.locator("[data-testid^=queue-row-]")).toHaveCount(1);
  await page.getByRole("button", { name: "D1", exact: true }).click();
  await expect(page.getByLabel("Filter songs or filenames")).toHaveValue("");
  await expect(page.getByTestId("autoplay-status")).toHaveText('Scrolled to Deck 1: #2 "Row 3"');
  // The jump waits for the unfiltered table's next animation frame, which comes when the page's
  // clock is moved; the row then stays lit until 1.8 s more of it have passed.
  const found = page.getByTestId("queue-row-1");
  await expect
    .poll(async () => {
      const lit = (await found.evaluate((row) => getComputedStyle(row).backgroundColor)) === LIT;
      if (!lit) await page.clock.runFor(FRAME_MS);
      return lit;
    })
    .toBe(true);
  await page.clock.runFor(HIGHLIGHT_MS);
  await expect(found).not.toHaveCSS("background-color", LIT);
});
