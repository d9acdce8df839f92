// The stem model manager's wording on a machine without DirectML (every Linux machine): no model
// or heading offers DirectML; where the program reports it, the DirectML badge returns.
import { expect, test, type Page } from "@playwright/test";
import { fakeProgram, TOKEN } from "./support/fakeProgram";
import { startPageServer, type PageServer } from "./support/pageServer";

let server: PageServer;
test.afterEach(async () => {
  await server?.close();
});

const CATALOGUE = [
  { id: "htdemucs", name: "HTDemucs v4", version: "4.0.0", description: "Four stems.", license: "MIT", source_repo: "models/htdemucs", download_url: "", expected_sha256: "", approx_size_bytes: 1048576, ort_min_version: "1.17", supports_directml: true },
];

async function openManager(page: Page, directml: boolean) {
  server = await startPageServer(
    fakeProgram({
      answers: {
        get_stem_capabilities: () => ({
          ok: { active_model_id: null, built_in_separator_name: "Built-in", built_in_quality_note: "", ai_model_installed: false, directml_supported: directml, execution_backend: "CPU (ONNX Runtime)", models_dir: "/home/dj/.local/share/quorvane/models" },
        }),
        list_stem_model_catalog: () => ({ ok: CATALOGUE }),
      },
    }),
  );
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0);
  await page.getByRole("button", { name: "Basic Stems" }).click();
  const dialog = page.getByRole("dialog", { name: "Stem model manager" });
  await expect(dialog.getByTestId("model-htdemucs")).toBeVisible();
  return dialog;
}

test("without DirectML the manager speaks of CPU inference and offers no DirectML", async ({ page }, testInfo) => {
  const dialog = await openManager(page, false);
  // The catalogue publishes no digest: nothing claims a SHA-256 check.
  await expect(dialog.getByText("CPU Inference + HTTP Range Resume", { exact: true })).toBeVisible();
  await expect(dialog).not.toContainText("SHA-256 Checked");
  await expect(dialog.getByText("CPU Inference Mode")).toBeVisible();
  await expect(dialog).not.toContainText("DirectML");
  await expect(dialog).not.toContainText("Windows");
  await page.screenshot({ path: testInfo.outputPath("stem-model-manager-linux.png") });
});

test("with DirectML reported the badge and heading name it", async ({ page }) => {
  const dialog = await openManager(page, true);
  await expect(dialog.getByText("DirectML GPU + HTTP Range Resume", { exact: true })).toBeVisible();
  await expect(dialog.getByTestId("model-htdemucs").getByText("DirectML GPU", { exact: true })).toBeVisible();
});
