// The library browser against a fake program: the folder import without a typed path and the
// sidebar's smart crates.
import { expect, test, type Page } from "@playwright/test";
import { asDesktopWindow, fakeProgram, LIBRARY, TOKEN, type FakeProgramOptions } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

async function open(page: Page, options: FakeProgramOptions): Promise<void> {
  server = await startPageServer(fakeProgram(options));
  // As the program's desktop window, whose file and folder choosers these screens open.
  await asDesktopWindow(page);
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
}

const sent = (cmd: string) => server.bridge!.commands.filter((c) => c.cmd === cmd);

test("Import Folder without a path opens the folder chooser and reports only what it imported", async ({ page }, testInfo) => {
  // The first choice is cancelled, the second imports two tracks.
  const picks = [[], LIBRARY.slice(0, 2)];
  await open(page, { answers: { pick_and_import_folder: () => ({ ok: picks.shift() ?? [] }) } });
  const status = page.getByTestId("library-status");
  await expect(page.getByLabel("Music Folder Path")).toHaveValue("");
  await page.getByRole("button", { name: "Import Folder" }).click();
  await expect(status).toHaveText("No audio files found or folder selection cancelled.");
  await page.getByRole("button", { name: "Import Folder" }).click();
  await expect(status).toHaveText("Imported 2 folder track(s) to Library.");
  await expect.poll(() => sent("pick_and_import_folder")).toHaveLength(2);
  expect(sent("scan_music_folder")).toHaveLength(0);
  await page.getByTestId("library-browser").screenshot({ path: testInfo.outputPath("library-import-chooser.png") });

  // A typed path still goes to the full import.
  await page.getByLabel("Music Folder Path").fill("/music");
  await page.getByRole("button", { name: "Import Folder" }).click();
  await expect.poll(() => sent("scan_music_folder").map((c) => c.args)).toEqual([{ folderPath: "/music" }]);
});

test("a smart crate in the sidebar shows no member count; a playlist shows its count", async ({ page }, testInfo) => {
  const crate = (id: number, name: string, smart: boolean, count: number) => ({
    id,
    name,
    color_hex: "#FF2A85",
    is_smart_crate: smart,
    smart_rules_json: smart ? '{"bpm_min":120}' : "{}",
    track_count: count,
  });
  await open(page, { answers: { list_crates: () => ({ ok: [crate(1, "Warm-up", false, 3), crate(2, "Fast Ones", true, 0)] }) } });
  const sidebar = page.getByRole("navigation", { name: "Crates & Playlists" });
  await expect(sidebar.getByRole("button", { name: /Warm-up/ })).toHaveText("Warm-up3");
  const smart = sidebar.getByRole("button", { name: /Fast Ones/ });
  await expect(smart).toHaveText("Fast Ones");
  await expect(smart.getByLabel("Smart Crate")).toBeVisible();
  await sidebar.screenshot({ path: testInfo.outputPath("library-smart-crate.png") });
});
