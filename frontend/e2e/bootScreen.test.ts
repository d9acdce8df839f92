// The built page as a preview (no bridge token): its static boot screen and what it loads.
import { readdirSync } from "node:fs";
import path from "node:path";
import { expect, test } from "@playwright/test";
import { DIST_FOLDER, startPageServer, type PageServer } from "./support/pageServer";

const TITLE = "Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation";

let server: PageServer;
test.beforeEach(async () => {
  server = await startPageServer();
});
test.afterEach(async () => {
  await server.close();
});

test("shows the boot screen centred in the window until a user interface renders", async ({ page }, testInfo) => {
  const consoleErrors: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  // Without its script the page keeps the static boot screen that the user interface replaces.
  await page.route("**/*.js", (route) => route.fulfill({ contentType: "text/javascript", body: "" }));
  await page.goto(`${server.origin}/index.html`);
  await expect(page).toHaveTitle(TITLE);
  await expect(page.locator("html")).toHaveClass("dark");
  await expect(page.locator("html")).toHaveAttribute("lang", "en");

  const heading = page.getByText("QUORVANE PRO x64", { exact: true });
  const status = page.getByText("Starting WebView & Native Audio Rezore...", { exact: true });
  await expect(heading).toBeVisible();
  await expect(status).toBeVisible();
  await page.screenshot({ path: testInfo.outputPath("boot-screen.png") });

  const looks = await page.evaluate(() => {
    const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
    const [title, bar, text] = [...document.querySelector("#boot-screen")!.children] as HTMLElement[];
    const fill = bar!.firstElementChild as HTMLElement;
    const box = (element: Element) => element.getBoundingClientRect().toJSON() as DOMRect;
    const font = (element: Element) => {
      const s = getComputedStyle(element);
      return { weight: s.fontWeight, size: s.fontSize, spacing: s.letterSpacing, colour: s.color };
    };
    return {
      body: { background: style("body").backgroundColor, colour: style("body").color, overflow: style("body").overflow, select: style("body").userSelect },
      rootChildren: document.querySelector("#root")!.children.length,
      title: { ...font(title!), box: box(title!) },
      text: { ...font(text!), box: box(text!) },
      bar: { box: box(bar!), track: getComputedStyle(bar!).backgroundColor, border: getComputedStyle(bar!).borderTopColor },
      fill: { box: box(fill), image: getComputedStyle(fill).backgroundImage },
    };
  });
  expect(looks.body).toEqual({ background: "rgb(15, 15, 35)", colour: "rgb(248, 250, 252)", overflow: "hidden", select: "none" });
  expect(looks.rootChildren).toBe(1);
  expect(looks.title).toMatchObject({ weight: "800", size: "20px", spacing: "3.6px", colour: "rgb(0, 229, 255)" });
  expect(looks.text).toMatchObject({ size: "12px", colour: "rgb(148, 163, 184)" });
  expect(looks.bar).toMatchObject({ track: "rgb(26, 26, 50)", border: "rgb(38, 38, 69)" });
  expect([looks.bar.box.width, looks.bar.box.height]).toEqual([260, 6]);
  // 28 % of the track inside its 1 px border.
  expect(looks.fill.box.width).toBeCloseTo(0.28 * 258, 1);
  expect(looks.fill.image).toBe("linear-gradient(90deg, rgb(0, 229, 255), rgb(67, 56, 202))");
  // Stacked with 14 px gaps, centred on the 1200 × 740 window.
  expect(looks.bar.box.top - (looks.title.box.top + looks.title.box.height)).toBeCloseTo(14, 1);
  expect(looks.text.box.top - (looks.bar.box.top + looks.bar.box.height)).toBeCloseTo(14, 1);
  expect(looks.bar.box.left + looks.bar.box.width / 2).toBeCloseTo(600, 1);
  const stackMiddle = (looks.title.box.top + looks.text.box.top + looks.text.box.height) / 2;
  expect(stackMiddle).toBeCloseTo(370, 0);
  expect(consoleErrors).toEqual([]);
});

test("the build is three files and the page loads those and nothing else", async ({ page }) => {
  const built = readdirSync(DIST_FOLDER, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(DIST_FOLDER, path.join(entry.parentPath, entry.name)))
    .sort();
  expect(built).toHaveLength(3);
  expect(built).toEqual(
    expect.arrayContaining([
      expect.stringMatching(/^assets\/index-[\w-]+\.css$/),
      expect.stringMatching(/^assets\/index-[\w-]+\.js$/),
      "index.html",
    ]),
  );
  await page.goto(`${server.origin}/index.html`);
  await page.waitForLoadState("networkidle");
  expect([...server.requests].sort()).toEqual(built.map((file) => `/${file}`));
});

test("without a token the page runs as a preview: no bridge, ready at once", async ({ page }) => {
  const sockets: string[] = [];
  page.on("websocket", (socket) => sockets.push(socket.url()));
  await page.goto(`${server.origin}/index.html`);
  const backend = await page.evaluate(async () => ({
    isNativeShell: window.__QUORVANE_BACKEND__!.isNativeShell,
    progress: await window.__QUORVANE_BACKEND__!.getInitProgress(),
  }));
  expect(backend).toEqual({
    isNativeShell: false,
    progress: { percent: 100, stage: "Ready", detail: "UI Preview Ready", ready: true, error: null },
  });
  expect(sockets).toEqual([]);
});
