// The real program's stem model catalogue as the model manager shows it on Linux: no DirectML and
// no Windows in any card, heading or tile.
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("the model manager over the program's catalogue speaks Linux", async ({ page }, testInfo) => {
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await page.getByRole("button", { name: /^(Basic Stems|HTDemucs AI)$/ }).click();
  const dialog = page.getByRole("dialog", { name: "Stem model manager" });
  await expect(dialog.locator("[data-testid^=model-]").first()).toBeVisible();
  await expect(dialog).not.toContainText("DX12");
  await expect(dialog).not.toContainText("Windows");
  await expect(dialog).not.toContainText("DirectML GPU");
  await page.screenshot({ path: testInfo.outputPath("program-stem-model-manager.png") });
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
});
