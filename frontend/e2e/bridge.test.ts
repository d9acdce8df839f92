// The built page opened the way the program opens it (token in the fragment), against a fake
// bridge on the same host: it connects with its token and gets its answers.
import { expect, test } from "@playwright/test";
import { startPageServer, type PageServer } from "./support/pageServer";

const TOKEN = "0123456789abcdef0123456789abcdef";
const STARTING = {
  percent: 5,
  stage: "Starting Quorvane Rezore",
  detail: "Preparing workspace...",
  ready: false,
  error: null,
};

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer({
    token: TOKEN,
    answer: (command) => (command.cmd === "get_init_progress" ? { ok: STARTING } : { err: `Command ${command.cmd} not found` }),
  });
});
test.afterEach(async () => {
  await server.close();
});

test("connects to the bridge with its token and gets the start-up progress from get_init_progress", async ({ page }) => {
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  const bridge = server.bridge!;
  await expect.poll(() => bridge.upgrades.length).toBe(1);
  expect(bridge.upgrades[0]).toEqual({
    url: `/bridge?t=${TOKEN}`,
    host: server.origin.replace("http://", ""),
    origin: server.origin,
  });

  const backend = await page.evaluate(async () => ({
    isNativeShell: window.__QUORVANE_BACKEND__!.isNativeShell,
    progress: await window.__QUORVANE_BACKEND__!.getInitProgress(),
  }));
  expect(backend).toEqual({ isNativeShell: true, progress: STARTING });
  // The shell's start-up polls the same command while the program is not ready.
  await expect.poll(() => bridge.commands.filter((command) => command.cmd === "get_init_progress").length).toBeGreaterThan(1);
  // The start-up overlay covers the window at the program's percent.
  await expect(page.getByTestId("startup-overlay")).toContainText("5%");
});

test("hands the program's init-progress events to the page's subscribers", async ({ page }) => {
  await page.goto(`${server.origin}/index.html#t=${TOKEN}`);
  await page.evaluate(async () => {
    const backend = window.__QUORVANE_BACKEND__!;
    // One answered command first, so the bridge is surely open before the event is sent.
    await backend.getInitProgress();
    const seen: unknown[] = [];
    (window as unknown as { seenProgress: unknown[] }).seenProgress = seen;
    await backend.subscribeInitProgress((progress) => seen.push(progress));
  });
  const stems = { percent: 8, stage: "Loading Stems 2.0", detail: "", ready: false, error: null };
  server.bridge!.sendEvent("quorvane://init-progress", stems);
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { seenProgress: unknown[] }).seenProgress))
    .toEqual([stems]);
});
