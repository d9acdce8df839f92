// What the page puts on its window for browser tests to drive (see src/main.ts).
import type { BackendApi } from "../../src/backend/backendApi";

declare global {
  interface Window {
    __QUORVANE_BACKEND__?: BackendApi;
  }
}

export {};
