// backendApi: the only part of the page that names the program's commands and events. Inside the
// program it goes through the bridge; as a preview (no bridge) it answers fixed values so the page
// still starts. Used on the page's script thread.
import type { BridgeClient, Unsubscribe } from "./bridgeClient";
import type { InitProgress } from "./records";

export interface BackendApi {
  /** True when the page was opened by the program with a bridge token. */
  readonly isNativeShell: boolean;
  getInitProgress(): Promise<InitProgress>;
  subscribeInitProgress(handler: (progress: InitProgress) => void): Promise<Unsubscribe>;
}

export const PREVIEW_INIT_PROGRESS: InitProgress = {
  percent: 100,
  stage: "Ready",
  detail: "UI Preview Ready",
  ready: true,
  error: null,
};

const doNothing: Unsubscribe = () => {};

export function createBackendApi(bridge: BridgeClient | null): BackendApi {
  if (bridge === null) {
    return {
      isNativeShell: false,
      getInitProgress: () => Promise.resolve({ ...PREVIEW_INIT_PROGRESS }),
      subscribeInitProgress: () => Promise.resolve(doNothing),
    };
  }
  return {
    isNativeShell: true,
    getInitProgress: () => bridge.invoke("get_init_progress") as Promise<InitProgress>,
    subscribeInitProgress: (handler) =>
      Promise.resolve(bridge.listen("quorvane://init-progress", (event) => handler(event.payload as InitProgress))),
  };
}
