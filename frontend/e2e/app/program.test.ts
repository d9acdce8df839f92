// The page served by the real program (`quorvane --headless`, started by scripts/run-frontend-tests
// with a temporary LOCALAPPDATA), which passes its printed address in QUORVANE_URL.
import { expect, test } from "@playwright/test";
import { startPageServer } from "../support/pageServer";
import { readPageAddress } from "../support/programProcess";

const PROGRAM_URL = process.env.QUORVANE_URL ?? "";
const ONLINE_TEXT =
  '{"percent":92,"stage":"Rezore Online","detail":"Loading crates, tracks & waveform index...","ready":true,"error":null}';

test.skip(!PROGRAM_URL, "QUORVANE_URL is not set: no program to test against");

const program = () => {
  const url = new URL(PROGRAM_URL);
  return { origin: url.origin, host: url.host, token: new URLSearchParams(url.hash.slice(1)).get("t") ?? "" };
};

test("the program serves the page, whose boot screen renders", async ({ page }, testInfo) => {
  expect(PROGRAM_URL).toMatch(/^http:\/\/[0-9a-f]{32}\.localhost:\d+\/index\.html#t=[0-9a-f]{32}$/);
  // The same port under the names every earlier run also had serves nothing.
  const { port } = readPageAddress(PROGRAM_URL);
  for (const other of [`http://127.0.0.1:${port}`, `http://localhost:${port}`]) {
    expect((await page.goto(`${other}/index.html`))?.status(), other).toBe(403);
  }
  // Without its script the page keeps the static boot screen that the user interface replaces.
  await page.route("**/*.js", (route) => route.fulfill({ contentType: "text/javascript", body: "" }));
  await page.goto(PROGRAM_URL);
  await expect(page).toHaveTitle("Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation");
  await expect(page.getByText("QUORVANE PRO x64", { exact: true })).toBeVisible();
  await expect(page.getByText("Starting WebView & Native Audio Rezore...", { exact: true })).toBeVisible();
  const shot = testInfo.outputPath("program-boot-screen.png");
  await page.screenshot({ path: shot });
  await testInfo.attach("boot screen", { path: shot, contentType: "image/png" });
  console.log(`boot screen of the program's page: ${shot}`);
});

test("the page connects to the bridge and get_init_progress answers the program's progress", async ({ page }) => {
  await page.goto(PROGRAM_URL);
  // Start-up runs on its own thread; once it is done the record stays at "Rezore Online".
  const backend = await page.evaluate(async () => {
    const client = window.__QUORVANE_BACKEND__!;
    let progress = await client.getInitProgress();
    for (let i = 0; i < 600 && !progress.ready; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      progress = await client.getInitProgress();
    }
    return { isNativeShell: client.isNativeShell, progress };
  });
  expect(backend).toEqual({ isNativeShell: true, progress: JSON.parse(ONLINE_TEXT) });

  // The answer's text itself, key order included, on a socket of the page's own origin.
  const { host, token } = program();
  const frames = await page.evaluate(
    ({ host, token }) =>
      new Promise<string[]>((resolve, reject) => {
        const socket = new WebSocket(`ws://${host}/bridge?t=${token}`);
        const got: string[] = [];
        socket.onopen = () => {
          socket.send(JSON.stringify({ id: 41, cmd: "get_init_progress", args: {} }));
          socket.send(JSON.stringify({ id: 42, cmd: "Deck_seek", args: { deck: 0, targetFrame: 0 } }));
        };
        socket.onmessage = (message) => {
          const text = String(message.data);
          if (text.startsWith('{"event":')) return; // telemetry flows to every page meanwhile
          got.push(text);
          if (got.length === 2) {
            socket.close();
            resolve(got);
          }
        };
        socket.onerror = () => reject(new Error("the bridge refused the page"));
      }),
    { host, token },
  );
  expect(frames).toEqual([`{"id":41,"ok":${ONLINE_TEXT}}`, '{"id":42,"err":"Command Deck_seek not found"}']);
});

test("a page from another origin cannot reach the bridge even with the token", async ({ page }) => {
  const foreign = await startPageServer();
  try {
    await page.goto(`${foreign.origin}/index.html`);
    const { host, token } = program();
    const outcome = await page.evaluate(
      ({ host, token }) =>
        new Promise<string>((resolve) => {
          const socket = new WebSocket(`ws://${host}/bridge?t=${token}`);
          socket.onopen = () => resolve("opened");
          socket.onclose = () => resolve("refused");
        }),
      { host, token },
    );
    expect(outcome).toBe("refused");
  } finally {
    await foreign.close();
  }
});
