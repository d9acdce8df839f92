// Entry of the page's script. The static boot screen of index.html stays until a user interface
// renders; for now the script only connects to the program (or starts as a preview).
import "./styles/index.css";
import type { BackendApi } from "./backend/backendApi";
import { backendApi } from "./backend/pageBackend";

declare global {
  interface Window {
    /** The page's backend client, reachable by browser tests driving the page. */
    __QUORVANE_BACKEND__?: BackendApi;
  }
}

window.__QUORVANE_BACKEND__ = backendApi;
