// Benchmark of the screens (a timed browser run, figures reported, never asserted): ten seconds of
// the 4-deck layout in the preview with all four decks playing and the simulated telemetry
// flowing. Reports React commits per second with their render times (React's profiling build,
// made into dist-profile by QV_PROFILE_BUILD=1), long tasks over 50 ms, the main thread's busy
// share, and the JavaScript time per frame of the 4 waveform lanes and 4 overview strips.
// Run by scripts/run-bench (QV_BENCH=1 npx playwright test --project=bench).
import { readFileSync, readdirSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { loadDecks } from "../e2e/support/deckDrop";
import { test } from "@playwright/test";
import { chromiumLaunch } from "../e2e/support/chromium";

// QV_BENCH_NO_WEBGL=1 measures the lanes' overlay-only fallback: this machine has no GPU, so each
// WebGL frame is read back for the software compositor, which is the larger part of the busy time.
if (process.env.QV_BENCH_NO_WEBGL === "1") {
  test.use({ launchOptions: { ...chromiumLaunch, args: [...(chromiumLaunch.args ?? []), "--disable-webgl"] } });
}

const PROFILE_DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist-profile");
const SECONDS = 10;

function serve(folder: string): Promise<http.Server> {
  const files = new Map<string, Buffer>();
  const walk = (dir: string, prefix: string): void => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(path.join(dir, entry.name), `${prefix}${entry.name}/`);
      else files.set(`${prefix}${entry.name}`, readFileSync(path.join(dir, entry.name)));
    }
  };
  walk(folder, "/");
  const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((request, response) => {
    const name = new URL(request.url ?? "/", "http://page").pathname;
    const body = files.get(name);
    if (!body) return void response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": types[path.extname(name)] ?? "application/octet-stream" }).end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

test("4-deck layout, four decks playing, ten seconds", async ({ page }, testInfo) => {
  test.setTimeout(90_000);
  const server = await serve(PROFILE_DIST);
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  await page.addInitScript(() => {
    const w = window as unknown as { __QUORVANE_COMMITS__: number[]; __QUORVANE_DRAW_TIMING__: boolean; __longTasks: number[] };
    w.__QUORVANE_COMMITS__ = [];
    w.__QUORVANE_DRAW_TIMING__ = true;
    w.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__longTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(`${origin}/index.html`);
  await page.getByRole("tab", { name: "4-Deck Club" }).click();
  await loadDecks(page, 4);
  for (let deck = 0; deck < 4; deck++) await page.getByTestId(`play-${deck}`).click();
  await page.waitForTimeout(1000);

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metric = async (name: string) => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === name)?.value ?? 0;
  };
  const taskSeconds = () => metric("TaskDuration");
  const parts = ["ScriptDuration", "LayoutDuration", "RecalcStyleDuration"];
  const partsBefore = await Promise.all(parts.map(metric));
  await page.evaluate(() => {
    const w = window as unknown as { __QUORVANE_COMMITS__: number[]; __QUORVANE_DRAW_TIMING__: { totalMs: number; draws: number }; __longTasks: number[] };
    w.__QUORVANE_COMMITS__.length = 0;
    w.__QUORVANE_DRAW_TIMING__.totalMs = 0;
    w.__QUORVANE_DRAW_TIMING__.draws = 0;
    w.__longTasks.length = 0;
  });
  const busyBefore = await taskSeconds();
  const heapBefore = (await cdp.send("Runtime.getHeapUsage")).usedSize;
  const started = Date.now();
  await page.waitForTimeout(SECONDS * 1000);
  const elapsed = (Date.now() - started) / 1000;
  const busy = (await taskSeconds()) - busyBefore;
  const partsAfter = await Promise.all(parts.map(metric));
  const heapAfter = (await cdp.send("Runtime.getHeapUsage")).usedSize;
  const figures = await page.evaluate(() => {
    const w = window as unknown as { __QUORVANE_COMMITS__: number[]; __QUORVANE_DRAW_TIMING__: { totalMs: number; draws: number }; __longTasks: number[] };
    return { commits: [...w.__QUORVANE_COMMITS__], draw: { ...w.__QUORVANE_DRAW_TIMING__ }, longTasks: [...w.__longTasks] };
  });
  const commits = figures.commits;
  const mean = commits.reduce((a, b) => a + b, 0) / Math.max(1, commits.length);
  const views = 8; // 4 lanes + 4 overview strips
  const frames = figures.draw.draws / views;
  const report = [
    `React commits: ${(commits.length / elapsed).toFixed(1)}/s, mean render ${mean.toFixed(2)} ms, max ${Math.max(0, ...commits).toFixed(2)} ms`,
    `long tasks over 50 ms: ${figures.longTasks.length}${figures.longTasks.length ? ` (longest ${Math.max(...figures.longTasks).toFixed(0)} ms)` : ""}`,
    `main thread busy: ${((busy / elapsed) * 100).toFixed(1)} % of ${elapsed.toFixed(1)} s (script ${(((partsAfter[0]! - partsBefore[0]!) / elapsed) * 100).toFixed(1)} %, layout ${(((partsAfter[1]! - partsBefore[1]!) / elapsed) * 100).toFixed(1)} %, style ${(((partsAfter[2]! - partsBefore[2]!) / elapsed) * 100).toFixed(1)} %)`,
    `waveforms (4 lanes + 4 strips): ${(figures.draw.totalMs / Math.max(1, frames)).toFixed(3)} ms JavaScript per frame over ${frames.toFixed(0)} frames`,
    `JS heap: ${(heapBefore / 1e6).toFixed(1)} MB before, ${(heapAfter / 1e6).toFixed(1)} MB after`,
  ];
  for (const line of report) console.log(`[screens bench] ${line}`);
  await testInfo.attach("figures", { body: report.join("\n"), contentType: "text/plain" });
  server.close();
});
