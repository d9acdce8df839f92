// The main window at its default size, 1200 x 740: the header bar keeps every control in one row
// (its longest texts shown: the AI stem engine, sandbox on, recording, a warning), and the main
// window and the autoplay screen are shot for review.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, TOKEN } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

/** Every control of the header, each with its box. */
async function headerBoxes(page: Page): Promise<{ text: string; top: number; bottom: number; right: number }[]> {
  return page.getByTestId("header").evaluate((header) =>
    [...header.querySelectorAll("button, span, [role=tablist]")].map((element) => {
      const box = element.getBoundingClientRect();
      return { text: (element.textContent ?? "").trim() || element.getAttribute("title") || "", top: box.top, bottom: box.bottom, right: box.right };
    }),
  );
}

test("at 1200 px the header holds every control in one row", async ({ page }, testInfo) => {
  const program = fakeProgram({
    answers: {
      get_stem_capabilities: () => ({
        ok: { active_model_id: "htdemucs", built_in_separator_name: "", built_in_quality_note: "", ai_model_installed: true, directml_supported: false, execution_backend: "", models_dir: "" },
      }),
      get_gig_health_status: () => ({
        ok: { on_ac_power: false, battery_percent: 40, audio_stream_healthy: true, audio_fallback_active: false, dsp_governor_active: false, booth_lock_active: false, connected_controllers: 0, warnings: ["On battery power"] },
      }),
      toggle_recording: () => ({ ok: "Recording to /home/dj/Music/set.wav" }),
    },
  });
  server = await startPageServer(program);
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "HTDemucs AI" })).toBeVisible();
  await page.getByTestId("sandbox").click();
  await page.getByTestId("record").click();
  await expect(page.getByTestId("record")).toHaveText("REC LIVE");
  await expect(page.getByTestId("health-chip")).toHaveText("1 WARN");

  const header = (await page.getByTestId("header").boundingBox())!;
  expect(header.height).toBeLessThanOrEqual(40);
  for (const box of await headerBoxes(page)) {
    expect.soft(box.bottom, `"${box.text}" stays in the one row`).toBeLessThanOrEqual(header.y + header.height);
    expect.soft(box.right, `"${box.text}" stays inside the window`).toBeLessThanOrEqual(1200);
  }
  await page.getByTestId("header").screenshot({ path: testInfo.outputPath("header-1200.png") });
  await page.screenshot({ path: testInfo.outputPath("main-window-1200x740.png") });
  await page.getByRole("tab", { name: "Autoplay" }).click();
  await expect(page.getByTestId("autoplay-screen")).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath("autoplay-1200x740.png") });
});
