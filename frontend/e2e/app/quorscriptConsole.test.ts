// The QuorScript console of the real program's page (`quorvane --headless`, address in
// QUORVANE_URL): its first script and every example button's text run without an error on the
// engine. Each is run twice, so the toggles it flips are back where they were for other tests.
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

const EXAMPLE_STATUS: RegExp[] = [
  /^deck 1 play=(true|false)$/,
  /^deck 1 pitch_reset$/,
  /^fx 1 active=(true|false)$/,
  /^sandbox=(true|false)$/,
  /^sampler 4 triggered$/,
  /^deck 1 key_lock=(true|false)$/,
];

test("the console's first script and every example run on the engine without an error", async ({ page }) => {
  await page.goto(PROGRAM_URL);
  await expect(page.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await page.getByTitle("QuorScript Console & Pad Macros").click();
  const dialog = page.getByTestId("quorscript-console");

  // The first script through the dialog itself, twice.
  const output = dialog.getByTestId("quorscript-output");
  await dialog.getByRole("button", { name: "Run" }).click();
  await expect(output).toHaveText(/^deck 1 stem vocal muted=(true|false)$/);
  const first = (await output.textContent()) ?? "";
  await dialog.getByRole("button", { name: "Run" }).click();
  await expect(output).toHaveText(first.endsWith("true") ? "deck 1 stem vocal muted=false" : "deck 1 stem vocal muted=true");

  // The examples as the buttons show them, each answer read from the engine.
  const examples = await dialog.getByTestId("quorscript-example").allTextContents();
  expect(examples).toHaveLength(EXAMPLE_STATUS.length);
  const answers = await page.evaluate(async (scripts) => {
    const client = window.__QUORVANE_BACKEND__!;
    const out: string[] = [];
    for (const script of scripts) {
      for (let run = 0; run < 2; run++) {
        try {
          out.push(await client.runQuorScript(script));
        } catch (error) {
          out.push(`Error: ${String(error)}`);
        }
      }
    }
    return out;
  }, examples);
  examples.forEach((script, i) => {
    expect(answers.slice(2 * i, 2 * i + 2), script).toEqual([expect.stringMatching(EXAMPLE_STATUS[i]!), expect.stringMatching(EXAMPLE_STATUS[i]!)]);
  });
});
