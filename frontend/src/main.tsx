// Entry of the page's script: puts the display settings the program keeps into this origin's local
// storage, then renders the user interface over the static boot screen (the main window, or the
// stage output in the projector window), and puts the backend client on the window for browser
// tests that drive the page. The interface's modules load only after the settings are in place:
// the store reads them as it is made.
import { Profiler } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import type { BackendApi } from "./backend/backendApi";
import { backendApi } from "./backend/pageBackend";
import { restoreDisplaySettings } from "./store/settings";

declare global {
  interface Window {
    /** The page's backend client, reachable by browser tests driving the page. */
    __QUORVANE_BACKEND__?: BackendApi;
    /** Set to an array by the benchmark: the render time (ms) of each React commit. */
    __QUORVANE_COMMITS__?: number[];
    /** Set by the program's stage window before the page's script runs. */
    __QUORVANE_STAGE_WINDOW__?: unknown;
  }
}

/** The program's stage window, or any page opened with the query window=stage (a second tab). */
function isStageWindow(): boolean {
  return Boolean(window.__QUORVANE_STAGE_WINDOW__) || new URLSearchParams(window.location.search).get("window") === "stage";
}

window.__QUORVANE_BACKEND__ = backendApi;

// Only a profiling build of React reports commits; the page's own build never calls this.
const recordCommit = (_id: string, _phase: string, actualDurationMs: number) => {
  window.__QUORVANE_COMMITS__?.push(actualDurationMs);
};

async function start(): Promise<void> {
  await restoreDisplaySettings(backendApi);
  const root = createRoot(document.getElementById("root")!);
  if (isStageWindow()) {
    const { StageOutputWindow } = await import("./stage/StageOutputWindow");
    root.render(
      <Profiler id="quorvane" onRender={recordCommit}>
        <StageOutputWindow />
      </Profiler>,
    );
    return;
  }
  const { App } = await import("./shell/App");
  root.render(
    <Profiler id="quorvane" onRender={recordCommit}>
      <App />
    </Profiler>,
  );
}

void start();
