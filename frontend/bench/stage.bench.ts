// Benchmark of the stage page (a timed browser run, figures reported, never asserted): the
// visualiser at 1280 x 720 (device pixel ratio 1) in headless Chromium, whose WebGL is software
// here, for each of the three presets. Reports the frame interval (mean and 95th percentile), the
// JavaScript time of the frame callback, and the time until a frame's pixels are finished (one
// pixel read right after the page's draw waits for the software renderer).
// Run by scripts/run-bench (QV_BENCH=1 npx playwright test --project=bench).
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "@playwright/test";
import { startPageServer } from "../e2e/support/pageServer";

const PROFILE_DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist-profile");
const SECONDS_PER_PRESET = 5;
const FINISH_SAMPLES = 60;

test.use({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });

test("stage page visualiser at 1280 x 720, each preset", async ({ page }, testInfo) => {
  test.setTimeout(120_000);
  const server = await startPageServer(undefined, PROFILE_DIST);
  const report: string[] = [];
  for (const [preset, name] of ["Neon Tunnel", "Plasma Grid", "Spectrum Halo"].entries()) {
    await page.addInitScript((stored) => {
      localStorage.setItem("quorvane.stage.state", stored);
      (window as unknown as { __QUORVANE_DRAW_TIMING__: boolean }).__QUORVANE_DRAW_TIMING__ = true;
    }, JSON.stringify({ preset }));
    await page.goto(`${server.origin}/index.html?window=stage`);
    await expect(page.getByTestId("stage-pill")).toContainText(name);
    const size = await page.evaluate(() => {
      const canvas = document.querySelector("[data-testid=stage-canvas]") as HTMLCanvasElement;
      return `${canvas.width} x ${canvas.height}`;
    });
    await page.waitForTimeout(1000);
    const figures = await page.evaluate(
      async ({ seconds, samples }) => {
        const timing = (window as unknown as { __QUORVANE_DRAW_TIMING__: { totalMs: number; draws: number } }).__QUORVANE_DRAW_TIMING__;
        timing.totalMs = 0;
        timing.draws = 0;
        const stamps: number[] = [];
        await new Promise<void>((resolve) => {
          const end = performance.now() + seconds * 1000;
          const tick = (t: number) => {
            stamps.push(t);
            if (t < end) requestAnimationFrame(tick);
            else resolve();
          };
          requestAnimationFrame(tick);
        });
        const jsMs = timing.totalMs / Math.max(1, timing.draws);
        // Callbacks registered now run after the page's own draw in the same frame.
        const canvas = document.querySelector("[data-testid=stage-canvas]") as HTMLCanvasElement;
        const gl = canvas.getContext("webgl2")!;
        const pixel = new Uint8Array(4);
        const finish: number[] = [];
        for (let i = 0; i < samples; i++) {
          finish.push(
            await new Promise<number>((resolve) =>
              requestAnimationFrame(() => {
                const started = performance.now();
                gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
                resolve(performance.now() - started);
              }),
            ),
          );
        }
        const intervals = stamps.slice(1).map((t, i) => t - stamps[i]!);
        return { intervals, jsMs, finish };
      },
      { seconds: SECONDS_PER_PRESET, samples: FINISH_SAMPLES },
    );
    const sorted = [...figures.intervals].sort((a, b) => a - b);
    const mean = sorted.reduce((a, b) => a + b, 0) / Math.max(1, sorted.length);
    const p95 = sorted[Math.floor(sorted.length * 0.95)] ?? 0;
    const finishMean = figures.finish.reduce((a, b) => a + b, 0) / Math.max(1, figures.finish.length);
    report.push(
      `preset ${preset} (${name}), canvas ${size}: frame interval mean ${mean.toFixed(2)} ms (${(1000 / Math.max(mean, 1e-9)).toFixed(1)} fps), p95 ${p95.toFixed(2)} ms over ${sorted.length} frames; frame callback JavaScript ${figures.jsMs.toFixed(3)} ms; pixels finished ${finishMean.toFixed(2)} ms after the draw`,
    );
  }
  for (const line of report) console.log(`[stage bench] ${line}`);
  await testInfo.attach("figures", { body: report.join("\n"), contentType: "text/plain" });
  await server.close();
});
