// The prep studio against a fake program: the smart crate's rules text, the tag editor's BPM, a
// hot cue stamped at a fractional playhead, Prep's question while deck A starts unseen, files
// dropped from the desktop, the gig check and the add panel, with a screenshot of the layout at
// the main window's size.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, LIBRARY, telemetryPayload, TOKEN, trackRecord } from "./support/fakeProgram";
import { startPageServer, type CommandMessage, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const mark = () => server.bridge!.commands.length;
const sentSince = (from: number, cmd: string) => server.bridge!.commands.slice(from).filter((c) => c.cmd === cmd).map((c) => c.args);

const CRATES = [
  { id: 7, name: "Warm Up", color_hex: "#22C55E", is_smart_crate: false, smart_rules_json: "{}", track_count: 3 },
  { id: 8, name: "Peak 126+", color_hex: "#FF2A85", is_smart_crate: true, smart_rules_json: '{"bpm_min":126}', track_count: 0 },
];
const DROPPED = [trackRecord(41, "Dropped One", 124), trackRecord(42, "Dropped Two", 125)];

async function openPrep(page: Page): Promise<void> {
  const ok = (value: unknown) => () => ({ ok: value });
  server = await startPageServer(
    fakeProgram({
      answers: {
        list_crates: ok(CRATES),
        // "Warm Up" holds the first two library tracks.
        search_tracks: (c: CommandMessage) => ({ ok: (c.args.filter as { crate_id: number | null }).crate_id === 7 ? LIBRARY.slice(0, 2) : LIBRARY }),
        create_user_crate: (c: CommandMessage) => ({ ok: { id: 99, name: c.args.name, color_hex: c.args.colorHex, is_smart_crate: c.args.isSmart, smart_rules_json: c.args.smartRulesJson, track_count: 0 } }),
        update_track_metadata: (c: CommandMessage) => {
          const a = c.args as { trackId: number; title: string; artist: string; album: string; genre: string; bpm: number | null; camelotKey: string | null };
          const track = LIBRARY.find((t) => t.id === a.trackId)!;
          // As the library does: a tempo or key not sent stays as it was.
          return { ok: { ...track, title: a.title, artist: a.artist, album: a.album, genre: a.genre, bpm: a.bpm ?? track.bpm, camelot_key: a.camelotKey ?? track.camelot_key } };
        },
        import_audio_files: ok(DROPPED),
        add_tracks_to_crate: (c: CommandMessage) => ({ ok: (c.args.trackIds as number[]).length }),
        verify_crate_for_gig: ok({ total_tracks: 3, ready_tracks: 2, missing_files: ["/music/Gone.wav"], waveforms_generated: 1, unanalyzed_fixed: 0 }),
      },
    }),
  );
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  await expect(page.getByTestId("prep-heading")).toHaveText("All Library Tracks (3)");
}

/** A file drop event as the window sends it, at the centre of an element (device pixel ratio 1). */
async function dropFilesOn(page: Page, testId: string, paths: string[]): Promise<void> {
  const box = (await page.getByTestId(testId).boundingBox())!;
  const position = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  server.bridge!.sendEvent("quorvane://file-drop", { type: "over", paths: [], position });
  server.bridge!.sendEvent("quorvane://file-drop", { type: "drop", paths, position });
}

test("a smart crate saves the rules as typed, and the gig check of the whole library sends a null crate", async ({ page }) => {
  await openPrep(page);
  const status = page.getByTestId("prep-status");

  // A smart crate with a minimum, no maximum and a padded lower-case key.
  let m = mark();
  await page.getByRole("button", { name: "Smart Crate" }).click();
  const form = page.getByRole("form", { name: "Create Smart Crate" });
  await form.getByRole("button", { name: "Save" }).click();
  await expect(page.getByTestId("crate-name-error")).toHaveText("Please enter a playlist name.");
  await form.getByPlaceholder("Playlist Name...").fill("Late Night");
  await form.getByLabel("Max BPM").fill("");
  await form.getByLabel("Key 8A").fill(" 8a ");
  await form.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => sentSince(m, "create_user_crate")).toEqual([
    { name: "Late Night", colorHex: "#FF2A85", isSmart: true, smartRulesJson: '{"bpm_min":120,"camelot":"8A"}' },
  ]);
  await expect(status).toHaveText('Created smart crate "Late Night" (from 120 BPM, key 8A): it lists every analysed library track that matches.');

  // Editing a smart crate reads its rules back into the form and sends no smart flag.
  await page.getByRole("button", { name: "Edit Peak 126+" }).click();
  const edit = page.getByRole("form", { name: "Edit Playlist" });
  await expect(edit.getByLabel("Min BPM")).toHaveValue("126");
  await expect(edit.getByLabel("Max BPM")).toHaveValue("");
  m = mark();
  await edit.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => sentSince(m, "update_user_crate")).toEqual([{ crateId: 8, name: "Peak 126+", colorHex: "#FF2A85", smartRulesJson: '{"bpm_min":126}' }]);
  await expect(status).toHaveText('Updated smart crate "Peak 126+".');

  // Back to the whole library: the gig check sends a null crate and shows the amber report.
  await page.getByRole("button", { name: "All Library Tracks" }).click();
  m = mark();
  await page.getByRole("button", { name: "Verify for Gig" }).click();
  await expect.poll(() => sentSince(m, "verify_crate_for_gig")).toEqual([{ crateId: null }]);
  await expect(page.getByTestId("gig-banner")).toHaveText("Gig Check: 2/3 tracks verified ready • 1 waveform(s) generated • 1 missing file(s): /music/Gone.wav");
});

test("the tag editor keeps the tempo of a blank BPM field; an empty hot-cue slot stamps the rounded playhead", async ({ page }, testInfo) => {
  await openPrep(page);
  const status = page.getByTestId("prep-status");

  // Tags: a cleared BPM field, and a key left as it was, send no tempo or key: the library keeps its own.
  await page.getByTestId("prep-row-1").click();
  const tags = page.getByRole("form", { name: "Edit Tags, BPM & Key" });
  await expect(tags.getByLabel("BPM")).toHaveValue("120");
  await expect(tags.getByLabel("Camelot (e.g. 8A)")).toHaveValue("8A");
  await tags.getByLabel("BPM").fill("");
  await tags.getByLabel("Title").fill("First Light (Edit)");
  let m = mark();
  await tags.getByRole("button", { name: "Save Tags" }).click();
  await expect.poll(() => sentSince(m, "update_track_metadata")).toEqual([
    { trackId: 1, title: "First Light (Edit)", artist: "Test Artist", album: "", genre: "House", bpm: null, camelotKey: null },
  ]);
  await expect(status).toHaveText('Saved metadata for "First Light (Edit)".');
  await expect(tags.getByLabel("BPM")).toHaveValue("120");

  // Hot cues: Prep loads deck A; an empty slot stamps the rounded playhead and shows at once.
  await page.getByTestId("prep-row-2").getByRole("button", { name: "Prep" }).click();
  await expect(page.getByTestId("audition-title")).toHaveText("Second Wind");
  server.bridge!.sendEvent("quorvane://telemetry", telemetryPayload([{ playheadFrame: 82688.4, totalFrames: 2646000 }]));
  await expect(page.getByTestId("audition-time")).toHaveText("00:01 / 01:00");
  m = mark();
  await page.getByTestId("prep-cue-2").click();
  await expect.poll(() => sentSince(m, "save_hot_cue")).toEqual([{ trackId: 2, slotIndex: 2, startFrame: 82688, label: "Cue 3", colorHex: "#00E5FF" }]);
  await expect(page.getByTestId("prep-cue-2")).toHaveText("#3 Cue 3");
  m = mark();
  await page.getByTestId("prep-cue-2").click();
  await expect.poll(() => sentSince(m, "trigger_hot_cue")).toEqual([{ deck: 0, targetFrame: 82688, quantize: false, playImmediately: true }]);
  await page.getByRole("checkbox", { name: "Select Third Rail" }).check();
  await expect(page.getByTestId("selection-bar")).toContainText("1 selected →");
  await page.screenshot({ path: testInfo.outputPath("prep-studio.png") });
});

test("Prep asks the program before it replaces deck A when the page's snapshot is behind a start", async ({ page }) => {
  let deckAPlaying = false;
  server = await startPageServer(
    fakeProgram({
      answers: {
        get_deck_states: () => ({ ok: [0, 1, 2, 3].map((deck) => ({ track: null, playhead_frame: 0, playing: deck === 0 && deckAPlaying })) }),
      },
    }),
  );
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  const dialog = page.getByRole("dialog", { name: "DECK A IS ON AIR" });

  // Deck A starts in the program; the page has heard no snapshot of it yet.
  deckAPlaying = true;
  let m = mark();
  await page.getByTestId("prep-row-2").getByRole("button", { name: "Prep" }).click();
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Keep Deck A Playing" }).click();
  await expect(dialog).toHaveCount(0);
  expect(sentSince(m, "load_track_to_deck")).toEqual([]);

  // Stopped in the program too: Prep loads at once.
  deckAPlaying = false;
  m = mark();
  await page.getByTestId("prep-row-2").getByRole("button", { name: "Prep" }).click();
  await expect.poll(() => sentSince(m, "load_track_to_deck").map((a) => a.trackId)).toEqual([2]);
  await expect(dialog).toHaveCount(0);
});

test("files dropped from the desktop import into the library or into the playlist under them", async ({ page }) => {
  await openPrep(page);
  const status = page.getByTestId("prep-status");

  // All Library Tracks selected: a drop on the middle panel only imports.
  let m = mark();
  await dropFilesOn(page, "prep-track-panel", ["/drop/one.wav", "/drop/two.flac"]);
  await expect(status).toHaveText("Imported 2 file(s) to Library.");
  await expect.poll(() => sentSince(m, "import_audio_files")).toEqual([{ paths: ["/drop/one.wav", "/drop/two.flac"] }]);
  expect(sentSince(m, "add_tracks_to_crate")).toEqual([]);

  // On a playlist entry the files join that playlist.
  m = mark();
  await dropFilesOn(page, "crate-7", ["/drop/one.wav"]);
  await expect(status).toHaveText("Added 2 dropped file(s) to playlist.");
  await expect.poll(() => sentSince(m, "add_tracks_to_crate")).toEqual([{ crateId: 7, trackIds: [41, 42] }]);

  // The add panel of a playlist offers only songs that are not in it already.
  await page.getByTestId("crate-7").getByRole("button", { name: "Warm Up", exact: true }).click();
  await expect(page.getByTestId("prep-heading")).toHaveText("Warm Up (2)");
  await page.getByRole("button", { name: "+ Add Library Songs" }).click();
  await expect(page.getByRole("button", { name: /^\+ Add All/ })).toHaveText("+ Add All (1)");
  await expect(page.getByTestId("add-panel").getByTestId(/^add-candidate-/)).toHaveCount(1);
  m = mark();
  await page.getByRole("button", { name: "Add Third Rail" }).click();
  await expect.poll(() => sentSince(m, "add_tracks_to_crate")).toEqual([{ crateId: 7, trackIds: [3] }]);
  await expect(status).toHaveText('Added 1 new track(s) to "Warm Up".');
});

test("in the preview the demo crates show, the gig check reports every shown track ready, and an edited smart crate stays smart", async ({ page }, testInfo) => {
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  server = await startPageServer();
  await page.goto(`${server.origin}/index.html`);
  await page.getByRole("tab", { name: "Prep Studio" }).click();
  await expect(page.getByTestId("crate-sidebar")).toContainText("3 lists");
  await page.getByPlaceholder("Search tracks or filenames...").fill("8A");
  await expect(page.getByTestId("prep-heading")).toHaveText("All Library Tracks (2)");
  await page.getByRole("button", { name: "Verify for Gig" }).click();
  await expect(page.getByTestId("gig-banner")).toHaveText("Gig Check: 2/2 tracks verified ready • Zero missing files!");
  await page.getByTestId("prep-row-1").getByRole("button", { name: "Prep" }).click();
  await expect(page.getByTestId("prep-cue-1")).toHaveText("#2 Vocal In");

  // A smart crate edited in the preview stays smart: no track count, no playlist-only buttons.
  await page.getByRole("button", { name: "Edit Peak Hour 126-130 BPM" }).click();
  await page.getByRole("form", { name: "Edit Playlist" }).getByPlaceholder("Playlist Name...").fill("Peak Hour");
  await page.getByRole("form", { name: "Edit Playlist" }).getByRole("button", { name: "Save" }).click();
  await expect(page.getByTestId("prep-status")).toHaveText('Updated smart crate "Peak Hour".');
  await expect(page.getByTestId("crate-2").getByLabel("Smart Crate")).toBeVisible();
  await page.getByTestId("crate-2").getByRole("button", { name: "Peak Hour", exact: true }).click();
  await expect(page.getByRole("button", { name: "+ Add Library Songs" })).toHaveCount(0);
  await page.screenshot({ path: testInfo.outputPath("prep-studio-preview.png") });
  expect(errors).toEqual([]);
});
