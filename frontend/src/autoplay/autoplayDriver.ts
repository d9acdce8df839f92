// The autoplay driver: a 50 ms tick that watches the deck on air, starts the waiting deck shortly
// before the end, moves the crossfader across, stops the old deck and loads the following song
// onto it. A tick never waits: loads run in the background behind `loadingPending`.
// Runs on the page's script thread from the shell's timer.
import type { BackendApi } from "../backend/backendApi";
import type { AppStore } from "../store/createAppStore";
import { isLivePlaying, liveDeck, setLivePlayhead, setLivePlaying, type LiveTelemetry } from "../store/liveTelemetry";
import { sendQuietly, type StoreContext } from "../store/storeContext";
import { exitLoopOf, liveAutoplayDeck, loadForAutoplay, loadParked, takeNextQueueSong } from "./autoplaySession";
import { nextQueueSong } from "./nextQueueSong";

export const AUTOPLAY_TICK_MS = 50;
const MIN_FADE_MS = 250;
const MIN_AUTO_FADE_SEC = 0.5;
const DEFAULT_SAMPLE_RATE = 44100;
/** An outro point this early is no outro: the track plays to its end. */
const MIN_OUTRO_START_SEC = 10;

export interface AutoplayDriverDeps {
  store: AppStore;
  api: BackendApi;
  live: LiveTelemetry;
  /** The page clock in milliseconds. */
  now?: () => number;
}

export interface AutoplayDriver {
  tick(): void;
}

const sampleRateOf = (rate: number | undefined) => (rate !== undefined && rate > 0 ? rate : DEFAULT_SAMPLE_RATE);

export function createAutoplayDriver({ store, api, live, now = () => performance.now() }: AutoplayDriverDeps): AutoplayDriver {
  const ctx: StoreContext = { get: store.getState, set: store.setState, api, live };
  let active = false;
  let loadingPending = false;
  let fromDeck = 0;
  let toDeck = 1;
  let startedAtMs = 0;
  let durationMs = 10000;
  let lastManualReq = 0;

  function startFade(from: number, to: number, fadeSec: number): void {
    const state = store.getState();
    const waveform = state.waveforms[to];
    const rate = sampleRateOf(state.loadedTracks[to]?.sample_rate);
    const startFrame =
      state.autoplaySmartTrim && waveform != null && waveform.introEndSec > 0
        ? Math.max(0, Math.round(waveform.introEndSec * rate))
        : 0;
    state.setCrossfaderCurve(0);
    exitLoopOf(ctx, to);
    sendQuietly(api.deckSeek(to, startFrame));
    setLivePlayhead(live, to, startFrame);
    sendQuietly(api.setDeckParam(to, "Play", 1));
    setLivePlaying(live, to, true);
    active = true;
    fromDeck = from;
    toDeck = to;
    startedAtMs = now();
    durationMs = fadeSec * 1000;
  }

  function stepFade(): void {
    const state = store.getState();
    const progress = Math.min(1, (now() - startedAtMs) / Math.max(MIN_FADE_MS, durationMs));
    const target = toDeck === 1 ? 1 : -1;
    state.setCrossfader(-target + 2 * target * progress);
    if (progress < 1) {
      state.setAutoplayTransitionPct(progress * 100);
      return;
    }
    active = false;
    state.setAutoplayTransitionPct(null);
    const old = fromDeck;
    sendQuietly(api.setDeckParam(old, "Play", 0));
    sendQuietly(api.deckSeek(old, 0));
    setLivePlaying(live, old, false);
    setLivePlayhead(live, old, 0);
    const next = takeNextQueueSong(ctx);
    if (next === null) return;
    loadingPending = true;
    loadParked(ctx, old, next)
      .catch(() => undefined)
      .finally(() => {
        loadingPending = false;
      });
  }

  return {
    tick() {
      const state = store.getState();
      if (!state.automixActive) {
        active = false;
        loadingPending = false;
        lastManualReq = state.autoplayManualFadeRequest;
        if (state.autoplayTransitionPct !== null) state.setAutoplayTransitionPct(null);
        return;
      }
      if (active) {
        stepFade();
        return;
      }
      if (loadingPending) return;
      const manual = state.autoplayManualFadeRequest !== lastManualReq;
      lastManualReq = state.autoplayManualFadeRequest;

      const onAir = liveAutoplayDeck(state.crossfaderPos);
      const track = state.loadedTracks[onAir];
      if (track == null || !isLivePlaying(live, onAir)) return;
      const standby = onAir === 0 ? 1 : 0;
      // A loop would keep the song from ever ending: autoplay leaves it whenever there is a song
      // to move on to (without one, the loop that keeps the air from going silent stays).
      const nextExists = nextQueueSong(state.automixQueue, state.autoplayCursor, state.autoplayLoopPlaylist).index !== null;
      if (state.loadedTracks[standby] != null || nextExists) exitLoopOf(ctx, onAir);

      const rate = sampleRateOf(track.sample_rate);
      const deck = liveDeck(live, onAir);
      const totalFrames = deck.totalFrames > 0 ? deck.totalFrames : Math.round(track.duration_sec * rate);
      const waveform = state.waveforms[onAir];
      const endSec =
        state.autoplaySmartTrim && waveform != null && waveform.outroStartSec > MIN_OUTRO_START_SEC
          ? waveform.outroStartSec
          : totalFrames / rate;
      const endFrame = Math.min(totalFrames, Math.round(endSec * rate));
      const remainingSec = Math.max(0, (endFrame - deck.playheadFrame) / rate);
      const fadeWindowSec = Math.max(1, state.autoplayFadeOutBeforeEndSec);
      if (!manual && !(remainingSec > 0 && remainingSec <= fadeWindowSec)) return;
      const fadeSec = manual ? fadeWindowSec : Math.max(MIN_AUTO_FADE_SEC, Math.min(fadeWindowSec, remainingSec));

      if (state.loadedTracks[standby] != null) {
        startFade(onAir, standby, fadeSec);
        return;
      }
      const next = takeNextQueueSong(ctx);
      if (next === null) return;
      loadingPending = true;
      loadForAutoplay(ctx, standby, next).then(
        () => {
          loadingPending = false;
          if (store.getState().automixActive && !active) startFade(onAir, standby, fadeSec);
        },
        () => {
          loadingPending = false;
        },
      );
    },
  };
}

/** Runs the driver every 50 ms until the answered function is called. */
export function startAutoplayDriver(deps: AutoplayDriverDeps): () => void {
  const driver = createAutoplayDriver(deps);
  const timer = setInterval(() => driver.tick(), AUTOPLAY_TICK_MS);
  return () => clearInterval(timer);
}
