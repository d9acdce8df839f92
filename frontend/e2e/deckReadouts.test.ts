// The deck panel's tempo and pitch readouts in the preview: an empty deck shows no tempo, and the
// readouts follow the (simulated) engine, which plays a stopped deck's pitch as well.
import { expect, test } from "@playwright/test";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer();
});
test.afterEach(async () => {
  await server.close();
});

test("an empty deck shows no tempo; a loaded one its tempo and the pitch it plays at", async ({ page }, testInfo) => {
  await page.goto(`${server.origin}/index.html`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await expect(page.getByTestId("tempo-0")).toHaveText("--");
  await expect(page.getByTestId("tempo-1")).toHaveText("--");
  await expect(page.getByTestId("pitch-0")).toHaveText("+0.0%");

  await page.getByRole("button", { name: "Load Cybernetic Horizon to deck A" }).click();
  await expect(page.getByTestId("tempo-0")).toHaveText("128.0");
  // Two presses take the range from ±8 % to ±50 %; a fader press at the top end is -1.
  await page.getByTestId("range-0").click();
  await page.getByTestId("range-0").click();
  const fader = page.getByTestId("deck-0").getByRole("slider", { name: "PITCH" });
  const box = (await fader.boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + 1);
  await expect(page.getByTestId("pitch-0")).toHaveText(/^-4\d\.\d%$/);
  await expect(page.getByTestId("tempo-0")).toHaveText(/^(6[4-9]|7\d)\.\d$/);
  await expect(page.getByTestId("tempo-1")).toHaveText("--");
  await page.getByTestId("deck-area").screenshot({ path: testInfo.outputPath("deck-readouts.png") });
});
