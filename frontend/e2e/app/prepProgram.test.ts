// The prep studio against the real program's library: a smart crate's rules as the library stores
// them, and a tag save with a blank BPM field that leaves the analysed tempo in place. Leaves the
// library as it found it (the crate is deleted again, the tags are saved unchanged).
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("smart crate rules and a blank BPM field reach the library as meant", async ({ page }) => {
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await page.getByRole("tab", { name: "Prep Studio" }).click();

  const name = `Rules ${Date.now()}`;
  await page.getByRole("button", { name: "Smart Crate" }).click();
  const form = page.getByRole("form", { name: "Create Smart Crate" });
  await form.getByPlaceholder("Playlist Name...").fill(name);
  await form.getByLabel("Max BPM").fill("");
  await form.getByLabel("Key 8A").fill(" 8a ");
  await form.getByRole("button", { name: "Save" }).click();
  await expect(page.getByTestId("prep-status")).toHaveText(`Created smart crate "${name}" (from 120 BPM, key 8A): it lists every analysed library track that matches.`);
  const stored = await page.evaluate(async (wanted) => (await window.__QUORVANE_BACKEND__!.listCrates()).find((c) => c.name === wanted), name);
  expect(stored).toMatchObject({ is_smart_crate: true, smart_rules_json: '{"bpm_min":120,"camelot":"8A"}' });
  // The library's own search reads the rules: 8A tracks from 120 BPM up, of the starter tracks.
  const rows = page.getByTestId("prep-rows");
  await expect(rows).toContainText("Cybernetic Horizon");
  await expect(rows).toContainText("Neon Midnight Groove");
  await expect(rows).not.toContainText("Subterranean Bassline");
  await expect(rows).not.toContainText("Concrete Turntable Flip");

  await page.getByRole("button", { name: `Delete ${name}` }).click();
  await page.getByRole("button", { name: "Yes" }).click();
  await expect(page.getByTestId("prep-status")).toHaveText("Playlist deleted.");

  // A starter track's tags saved as shown but with the BPM field cleared keep its tempo.
  await page.getByRole("button", { name: "All Library Tracks" }).click();
  const row = page.locator('[data-testid^="prep-row-"]').filter({ hasText: "Concrete Turntable Flip" });
  const id = Number((await row.getAttribute("data-testid"))!.replace("prep-row-", ""));
  const before = await page.evaluate(async (trackId) => (await window.__QUORVANE_BACKEND__!.getTracksByIds([trackId]))[0]!.bpm, id);
  expect(before).toBeGreaterThan(20);
  await row.click();
  const tags = page.getByRole("form", { name: "Edit Tags, BPM & Key" });
  await expect(tags.getByLabel("Title")).toHaveValue("Concrete Turntable Flip");
  await tags.getByLabel("BPM").fill("");
  await tags.getByRole("button", { name: "Save Tags" }).click();
  await expect(page.getByTestId("prep-status")).toHaveText('Saved metadata for "Concrete Turntable Flip".');
  const after = await page.evaluate(async (trackId) => (await window.__QUORVANE_BACKEND__!.getTracksByIds([trackId]))[0]!.bpm, id);
  expect(after).toBe(before);
});
