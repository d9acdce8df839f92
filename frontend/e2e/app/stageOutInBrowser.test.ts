// STAGE OUT on the page of the headless program (address in QUORVANE_URL), which has no windows of
// its own: the page opens the stage page as a browser window with the bridge's token, and the
// stage page's Close ends both.
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("STAGE OUT in a browser opens the stage page, and its Close turns the button back", async ({ page }, testInfo) => {
  test.setTimeout(90_000);
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await page.getByRole("tab", { name: "Video & Karaoke" }).click();
  const stageOut = page.getByTestId("stage-out");
  await expect(stageOut).toHaveText("STAGE OUT");

  const opened = page.waitForEvent("popup");
  await stageOut.click();
  const stage = await opened;
  const url = new URL(stage.url());
  expect(url.searchParams.get("window")).toBe("stage");
  expect(url.hash).toBe(new URL(PROGRAM_URL).hash);
  await expect(stageOut).toHaveText("STAGE OUT: LIVE");
  await expect(stage.getByTestId("stage-pill")).toContainText("Stage Output • Deck");
  await stage.screenshot({ path: testInfo.outputPath("stage-page-in-browser.png") });
  await page.screenshot({ path: testInfo.outputPath("video-panel-stage-live.png") });

  const closed = stage.waitForEvent("close");
  await stage.getByRole("button", { name: "Close" }).click();
  await closed;
  await expect(stageOut).toHaveText("STAGE OUT");
});
