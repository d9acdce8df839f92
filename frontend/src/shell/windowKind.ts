// Which kind of window the page runs in: one of the desktop program's own windows (which mark the
// page before its script runs) or a browser's. Page script thread.

declare global {
  interface Window {
    /** Set by the desktop program's main window before the page's script runs. */
    __QUORVANE_DESKTOP_WINDOW__?: unknown;
  }
}

/** True in the desktop program's main window; false in a browser, whether or not a program serves it. */
export function inDesktopWindow(): boolean {
  return Boolean(window.__QUORVANE_DESKTOP_WINDOW__);
}

/** True in the desktop program's stage window. */
export function inProgramStageWindow(): boolean {
  return Boolean(window.__QUORVANE_STAGE_WINDOW__);
}

/** Opens the stage page beside this one as a browser window (with the bridge's token, if any). */
export function openStagePage(): Window | null {
  return window.open(`${window.location.pathname}?window=stage${window.location.hash}`, "QuorvaneStageOutput", "width=1280,height=720");
}
