// Entry of the page's script: renders the user interface over the static boot screen, and puts
// the backend client on the window for browser tests that drive the page.
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import type { BackendApi } from "./backend/backendApi";
import { backendApi } from "./backend/pageBackend";
import { App } from "./shell/App";

declare global {
  interface Window {
    /** The page's backend client, reachable by browser tests driving the page. */
    __QUORVANE_BACKEND__?: BackendApi;
  }
}

window.__QUORVANE_BACKEND__ = backendApi;

createRoot(document.getElementById("root")!).render(<App />);
