// Entry of the page's script: renders the user interface over the static boot screen, and puts
// the backend client on the window for browser tests that drive the page.
import { Profiler } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import type { BackendApi } from "./backend/backendApi";
import { backendApi } from "./backend/pageBackend";
import { App } from "./shell/App";

declare global {
  interface Window {
    /** The page's backend client, reachable by browser tests driving the page. */
    __QUORVANE_BACKEND__?: BackendApi;
    /** Set to an array by the benchmark: the render time (ms) of each React commit. */
    __QUORVANE_COMMITS__?: number[];
  }
}

window.__QUORVANE_BACKEND__ = backendApi;

// Only a profiling build of React reports commits; the page's own build never calls this.
const recordCommit = (_id: string, _phase: string, actualDurationMs: number) => {
  window.__QUORVANE_COMMITS__?.push(actualDurationMs);
};

createRoot(document.getElementById("root")!).render(
  <Profiler id="quorvane" onRender={recordCommit}>
    <App />
  </Profiler>,
);
