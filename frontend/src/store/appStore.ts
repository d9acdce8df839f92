// The page's store, made once over the page's backend client and live telemetry holder.
// Components read it with a selector, `appStore((s) => s.layout)`, and call its actions;
// code outside React uses `appStore.getState()`. Page's script thread.
import { backendApi } from "../backend/pageBackend";
import { createAppStore } from "./createAppStore";
import { liveTelemetry } from "./liveTelemetry";

export const appStore = createAppStore({ api: backendApi, live: liveTelemetry });

export { liveTelemetry } from "./liveTelemetry";
export type { AppStore } from "./createAppStore";
export type * from "./appStoreTypes";
