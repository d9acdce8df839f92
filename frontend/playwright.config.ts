// Browser tests of the page on Debian's Chromium (e2e/support/chromium.ts).
//
// Project "page": the tests in e2e/ itself serve the built page (dist/, so "npm run build" first)
// from a server of their own, e2e/support/pageServer.ts: the preview (no token) and a fake bridge.
//
// Tests against the real program go in a folder and project of their own, e.g.
//   { name: "program", testDir: "e2e/program" }
// Their runner starts `quorvane --headless` (with a temporary LOCALAPPDATA), reads the one line it
// prints, http://LABEL.localhost:PORT/index.html#t=TOKEN, and passes it in the environment variable
// QUORVANE_URL; a test opens that address with page.goto(process.env.QUORVANE_URL) and skips
// (test.skip(!process.env.QUORVANE_URL, …)) when it is not set. The page's backend client is
// window.__QUORVANE_BACKEND__ (src/main.ts), e.g.
//   await page.evaluate(() => window.__QUORVANE_BACKEND__!.getInitProgress())
// Screenshots go to testInfo.outputPath(…), inside outputDir below.
import { defineConfig } from "@playwright/test";
import { chromiumLaunch } from "./e2e/support/chromium";

// Sized for a loaded two-core machine, where a page in software WebGL takes seconds to start:
// a test waits for the state it needs, and only a state that never comes runs into these.
// scripts/run-frontend-tests sets the workers from the machine's cores (QV_BROWSER_WORKERS).
export default defineConfig({
  outputDir: "test-results",
  fullyParallel: true,
  workers: Number(process.env.QV_BROWSER_WORKERS) || 2,
  timeout: 90_000,
  expect: { timeout: 20_000 },
  retries: 0,
  forbidOnly: true,
  reporter: "list",
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: chromiumLaunch,
    // The main window's size.
    viewport: { width: 1200, height: 740 },
    trace: "off",
  },
  projects: [
    { name: "page", testDir: "e2e", testMatch: /e2e\/[^/]+\.test\.ts$/ },
    // Against the real program: scripts/run-frontend-tests starts it and sets QUORVANE_URL. One
    // test at a time: they share the program's decks, and every page hears every stage record, so
    // two tests' main windows would answer each other's stage pages.
    { name: "program", testDir: "e2e/app", workers: 1, fullyParallel: false },
    // Timed runs for scripts/run-bench only (QV_BENCH=1), on the profiling build in dist-profile.
    ...(process.env.QV_BENCH === "1" ? [{ name: "bench", testDir: "bench", testMatch: /\.bench\.ts$/, workers: 1 }] : []),
  ],
});
