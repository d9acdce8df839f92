// backendApi: the only part of the page that names the program's commands and events. Inside the
// program it goes through the bridge; as a preview (no bridge) it answers fixed values so the page
// still starts. Used on the page's script thread.
import type { BridgeClient, Unsubscribe } from "./bridgeClient";
import type { AudioConfig, InitProgress } from "./records";

export interface BackendApi {
  /** True when the page was opened by the program with a bridge token. */
  readonly isNativeShell: boolean;
  getInitProgress(): Promise<InitProgress>;
  subscribeInitProgress(handler: (progress: InitProgress) => void): Promise<Unsubscribe>;
  /** Stores one parameter of deck 0 to 3 (a `DeckParam` name). */
  setDeckParam(deck: number, param: string, value: number): Promise<null>;
  /** Flags one deck as the master and clears the others (all of them for a deck above 3). */
  setMasterDeck(deck: number): Promise<null>;
  getAudioConfig(): Promise<AudioConfig>;
}

export const PREVIEW_INIT_PROGRESS: InitProgress = {
  percent: 100,
  stage: "Ready",
  detail: "UI Preview Ready",
  ready: true,
  error: null,
};

export const PREVIEW_AUDIO_CONFIG: AudioConfig = {
  host_mode: "pulse_shared",
  device_id: null,
  device_name: "Preview Audio",
  sample_rate: 48000,
  buffer_frames: 256,
};

const doNothing: Unsubscribe = () => {};

export function createBackendApi(bridge: BridgeClient | null): BackendApi {
  if (bridge === null) {
    return {
      isNativeShell: false,
      getInitProgress: () => Promise.resolve({ ...PREVIEW_INIT_PROGRESS }),
      subscribeInitProgress: () => Promise.resolve(doNothing),
      setDeckParam: () => Promise.resolve(null),
      setMasterDeck: () => Promise.resolve(null),
      getAudioConfig: () => Promise.resolve({ ...PREVIEW_AUDIO_CONFIG }),
    };
  }
  return {
    isNativeShell: true,
    getInitProgress: () => bridge.invoke("get_init_progress") as Promise<InitProgress>,
    subscribeInitProgress: (handler) =>
      Promise.resolve(bridge.listen("quorvane://init-progress", (event) => handler(event.payload as InitProgress))),
    setDeckParam: (deck, param, value) => bridge.invoke("set_deck_param", { deck, param, value }) as Promise<null>,
    setMasterDeck: (deck) => bridge.invoke("set_master_deck", { deck }) as Promise<null>,
    getAudioConfig: () => bridge.invoke("get_audio_config") as Promise<AudioConfig>,
  };
}
