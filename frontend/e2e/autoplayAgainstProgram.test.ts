// The autoplay screen against a fake program behind the bridge: what it reports when a load fails,
// how its queue follows the library's analysis, and what its drawer counts and keeps.
import { expect, test, type Page } from "@playwright/test";
import type { SavedPlaylistEntry, TrackRecord } from "../src/backend/records";
import { asDesktopWindow, fakeProgram, LIBRARY, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function openAutoplay(page: Page, queued: string[], options: FakeProgramOptions = {}): Promise<void> {
  server = await startPageServer(fakeProgram(options));
  // As the program's desktop window, whose file and folder choosers these screens open.
  await asDesktopWindow(page);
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

test("the drawer counts its source before it opens, and keeps its source and filter while closed", async ({ page }, testInfo) => {
  const crate = { id: 5, name: "Warm-up", color_hex: "#22C55E", is_smart_crate: false, smart_rules_json: "{}", track_count: 1 };
  await openAutoplay(page, ["First Light"], {
    answers: {
      list_crates: () => ({ ok: [crate] }),
      search_tracks: (command) => ({ ok: (command.args.filter as { crate_id: number | null }).crate_id === 5 ? LIBRARY.slice(1, 2) : LIBRARY }),
    },
  });
  const toggle = page.getByRole("button", { name: /Library & Playlists/ });
  await expect(toggle).toHaveText("Library & Playlists (3)");
  // Durations read mm:ss in the queue and in the drawer.
  await expect(page.getByTestId("queue-row-0")).toContainText("01:00");

  await toggle.click();
  const drawer = page.getByTestId("autoplay-drawer");
  await expect(drawer).toContainText("Test Artist • First Light.wav • 01:00");
  await drawer.getByRole("combobox").selectOption({ label: "Playlist: Warm-up (1)" });
  await drawer.getByPlaceholder("Filter library / playlist...").fill("wind");
  await expect(drawer.getByRole("button", { name: "+ Add All (1)" })).toBeEnabled();
  await page.getByRole("button", { name: "Hide Library & Playlists" }).click();
  await expect(toggle).toHaveText("Library & Playlists (1)");

  await toggle.click();
  await expect(drawer.getByRole("combobox")).toHaveValue("5");
  await expect(drawer.getByPlaceholder("Filter library / playlist...")).toHaveValue("wind");
  await expect(drawer.getByRole("button", { name: "+ Add All (1)" })).toBeEnabled();
  await page.screenshot({ path: testInfo.outputPath("autoplay-drawer-kept.png") });
});

test("at 1200 px the fade presets show beside the rest of the control bar and set the fade", async ({ page }, testInfo) => {
  await openAutoplay(page, []);
  const bar = page.getByTestId("autoplay-control-bar");
  const preset = bar.getByRole("button", { name: "15s", exact: true });
  await expect(preset).toBeVisible();
  await preset.click();
  await expect(page.getByTestId("fade-line")).toHaveText("Fades out current song & fades in next deck for 15s");
  await expect(preset).toHaveAttribute("aria-pressed", "true");
  // Every control of the bar lies inside the window, none over another.
  const boxes = await bar.evaluate((element) => [...element.children].map((child) => child.getBoundingClientRect().toJSON() as DOMRect));
  for (const box of boxes) expect(box.right).toBeLessThanOrEqual(1200);
  for (let i = 1; i < boxes.length; i++) {
    const [a, b] = [boxes[i - 1]!, boxes[i]!];
    expect(a.right <= b.left || a.bottom <= b.top).toBe(true);
  }
  await bar.screenshot({ path: testInfo.outputPath("autoplay-control-bar-1200.png") });
});

test("Setup Autoplay on a missing row says why it cannot load", async ({ page }, testInfo) => {
  const entry = (i: number): SavedPlaylistEntry => ({
    relative_path: `Set/song-${i}.flac`,
    original_path: `/old/Set/song-${i}.flac`,
    file_name: `song-${i}.flac`,
    title: `Song ${i}`,
    artist: "A",
    album: "",
    genre: "",
    duration_sec: 60,
    bpm: 124,
    camelot_key: "8A",
  });
  const payload = { version: 1, name: "Gig", base_folder: "/old", saved_at: "2026-01-01T00:00:00Z", entries: [entry(1), entry(2)] };
  await openAutoplay(page, [], {
    answers: {
      open_playlist_dialog: () => ({ ok: payload }),
      resolve_playlist_entries: (command) => ({
        ok: (command.args.entries as SavedPlaylistEntry[]).map((e, i) => ({
          found: i === 0,
          attempted_path: `/mnt/usb/${e.relative_path}`,
          track: i === 0 ? { ...LIBRARY[0]!, title: e.title } : null,
          entry: e,
        })),
      }),
    },
  });
  await page.getByRole("button", { name: "Load / Recall..." }).click();
  const dialog = page.getByRole("dialog", { name: "LOAD / RECALL AUTOPLAY PLAYLIST" });
  await dialog.getByRole("button", { name: "Open Playlist File (.qvpl)..." }).click();
  await dialog.getByTestId("load-selected-playlist").click();
  await expect(page.getByTestId("queue-row-1")).toContainText("MISSING");

  await page.getByTestId("queue-row-1").click({ button: "right" });
  const setup = page.getByRole("menuitem", { name: /Setup Autoplay/ });
  await expect(setup).toBeEnabled();
  await page.screenshot({ path: testInfo.outputPath("autoplay-missing-row-menu.png") });
  await setup.click();
  await expect(page.getByTestId("autoplay-status")).toHaveText("Missing file (cannot load): /mnt/usb/Set/song-2.flac");
});
