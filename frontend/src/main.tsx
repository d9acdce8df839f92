// Entry of the page's script: renders the user interface over the static boot screen (the main
// window, or the stage output in the projector window), and puts the backend client on the window
// for browser tests that drive the page.
import { Profiler } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import type { BackendApi } from "./backend/backendApi";
import { backendApi } from "./backend/pageBackend";
import { App } from "./shell/App";
import { StageOutputWindow } from "./stage/StageOutputWindow";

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

createRoot(document.getElementById("root")!).render(
  <Profiler id="quorvane" onRender={recordCommit}>
    {isStageWindow() ? <StageOutputWindow /> : <App />}
  </Profiler>,
);
