// Build of the page that the program embeds, and the unit-test set-up. The program's asset table
// holds exactly three files (index.html, one script, one style sheet), so the build must never
// split code, copy a public folder or emit a separate asset.
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// QV_PROFILE_BUILD=1 makes the benchmark's build: React's profiling renderer, so commits report
// their render times, written to dist-profile beside the page's own build.
const profiling = process.env.QV_PROFILE_BUILD === "1";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: profiling ? { alias: { "react-dom/client": "react-dom/profiling" } } : {},
  publicDir: false,
  build: {
    outDir: profiling ? "dist-profile" : "dist",
    emptyOutDir: true,
    // Fonts, images and the like end up inside the script or style sheet, never beside them.
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The tests run on fake timers where time matters; these only stop one that hangs. Vitest's
    // own 5 s would fail a test that a loaded machine merely ran slowly.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
