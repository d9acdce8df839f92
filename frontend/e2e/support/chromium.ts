// How every browser test launches Debian's Chromium: never a downloaded browser, no sandbox (tests
// run as root), and nothing that reaches the network by itself. Playwright gives each launch a
// fresh temporary profile (it refuses --user-data-dir in the arguments), so runs share no state.
import type { LaunchOptions } from "@playwright/test";

export const chromiumLaunch: LaunchOptions = {
  executablePath: "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};
