// The main window's side of the stage output: builds the stage record from the store on every
// store change, sends it only when its change key moves, and sends the latest record again to a
// stage page that asks for it. Started by StageStatePublisher; page script thread.
import type { BackendApi } from "../backend/backendApi";
import type { AppState } from "../store/appStoreTypes";
import type { AppStore } from "../store/createAppStore";
import { sendQuietly } from "../store/storeContext";
import { buildStageState, pickStageSourceDeck, stageChangeKey, type StageStateRecord } from "./stageState";

export function stageSourceDeckOf(state: AppState): number {
  return pickStageSourceDeck(state.stageDeckMode, state.loadedTracks, state.uiTelemetry, state.crossfaderPos, state.deckControls);
}

/** The record and its change key for the store's current state. */
export function stageRecordOf(state: AppState): { record: StageStateRecord; key: string } {
  const sourceDeck = stageSourceDeckOf(state);
  const track = state.loadedTracks[sourceDeck] ?? null;
  const record = buildStageState({
    preset: state.stagePreset,
    sourceDeck,
    showLyrics: state.stageShowLyrics,
    showBanner: state.stageShowBanner,
    track,
    keyShift: state.deckControls[sourceDeck]?.keyShift ?? 0,
    deckLyrics: state.lyrics[sourceDeck],
    effectiveBpm: state.uiTelemetry.decks[sourceDeck]?.effectiveBpm,
    sampleRate: state.uiTelemetry.sampleRate,
  });
  return { record, key: stageChangeKey(record, track?.id) };
}

/** Publishes until the answered function is called. */
export function startStagePublisher(store: AppStore, api: BackendApi): () => void {
  let lastKey: string | null = null;
  let latest: StageStateRecord | null = null;
  let stopped = false;
  let stopSync: (() => void) | null = null;

  const publish = (state: AppState) => {
    const { record, key } = stageRecordOf(state);
    latest = record;
    if (key === lastKey) return;
    lastKey = key;
    sendQuietly(api.emitStageState(record));
  };
  publish(store.getState());
  const unsubscribe = store.subscribe(publish);

  api.subscribeStageSyncRequest(() => {
    if (latest !== null) sendQuietly(api.emitStageState(latest));
  }).then(
    (unsubscribeSync) => (stopped ? unsubscribeSync() : (stopSync = unsubscribeSync)),
    () => undefined,
  );

  return () => {
    stopped = true;
    unsubscribe();
    stopSync?.();
  };
}
