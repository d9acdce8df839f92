// The stage output through the real program (`quorvane --headless`, address in QUORVANE_URL): the
// main window's page and a stage page of the same browser follow each other over the program's
// event relay, the stage page's sync request included.
import { expect, test } from "@playwright/test";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

test("the video panel's preset reaches a stage page opened on the program's address", async ({ context }) => {
  const main = await context.newPage();
  await main.goto(PROGRAM_URL);
  await expect(main.getByTestId("startup-overlay")).toHaveCount(0, { timeout: 20_000 });
  await main.getByRole("tab", { name: "Video & Karaoke" }).click();
  // Clicked again if the click came while the panel was still settling after start-up.
  const halo = main.getByRole("button", { name: "Spectrum Halo" });
  await expect(async () => {
    await halo.click();
    await expect(halo).toHaveAttribute("aria-pressed", "true", { timeout: 1000 });
  }).toPass();

  const url = new URL(PROGRAM_URL);
  url.search = "?window=stage";
  const stage = await context.newPage();
  await stage.setViewportSize({ width: 480, height: 270 });
  const bridgeEvents: string[] = [];
  stage.on("websocket", (socket) => socket.on("framereceived", (frame) => bridgeEvents.push(String(frame.payload))));
  await stage.goto(url.toString());
  const pill = stage.getByTestId("stage-pill");
  await expect(pill).toContainText(/Stage Output • Deck [ABCD] • Spectrum Halo/);
  // The record came back from the main window over the program, not only through local storage.
  await expect.poll(() => bridgeEvents.some((text) => text.includes('"quorvane://stage-state"'))).toBe(true);

  await main.getByRole("button", { name: "Plasma Grid" }).click();
  await expect(pill).toContainText(/Stage Output • Deck [ABCD] • Plasma Grid/);
});
