// The autoplay driver: a 50 ms tick that watches the deck on air, starts the waiting deck shortly
// before the end, moves the crossfader across, stops the old deck and loads the following song
// onto it. A tick never waits: loads run in the background behind `loadingPending`. The fade and
// the load in flight live in the store, so another page can take them up (takeUp.ts).
// Runs on the page's script thread, from the timer of the tab that drives autoplay (autoplayHost.ts).
import type { BackendApi } from "../backend/backendApi";
import type { TrackRecord } from "../backend/records";
import type { AppStore } from "../store/createAppStore";
import type { AutoplayFade, AutoplayPendingLoad } from "../store/appStoreTypes";
import { isLivePlaying, liveDeck, setLivePlayhead, setLivePlaying, type LiveTelemetry } from "../store/liveTelemetry";
import { sendQuietly, type StoreContext } from "../store/storeContext";
import { exitLoopOf, liveAutoplayDeck, loadForAutoplay, loadParked, releaseLoopFor, takeNextQueueSong } from "./autoplaySession";

export const AUTOPLAY_TICK_MS = 50;
export const MIN_FADE_MS = 250;
const MIN_AUTO_FADE_SEC = 0.5;
const DEFAULT_SAMPLE_RATE = 44100;
/** An outro point this early is no outro: the track plays to its end. */
const MIN_OUTRO_START_SEC = 10;

export interface AutoplayDriverDeps {
  store: AppStore;
  api: BackendApi;
  live: LiveTelemetry;
  /** The wall clock in milliseconds: a fade's times must mean the same to every page. */
  now?: () => number;
}

export interface AutoplayDriver {
  tick(): void;
  /**
   * Carries on from what another page left (or this one before its connection dropped): requests
   * to fade made meanwhile are dropped, and a load that did not land is made again.
   */
  takeUp(reload: AutoplayPendingLoad | null): void;
}

const sampleRateOf = (rate: number | undefined) => (rate !== undefined && rate > 0 ? rate : DEFAULT_SAMPLE_RATE);

/** How far the crossfader at `pos` lies towards deck `to`'s side: 0 at the other end, 1 at its own. */
export function travelledTowards(to: 0 | 1, pos: number): number {
  return to === 1 ? (pos + 1) / 2 : (1 - pos) / 2;
}

/** The crossfader's place in a fade at `nowMs`, and the fade's progress in time (0 to 1). */
export function fadePosition(fade: AutoplayFade, nowMs: number): { pos: number; progress: number } {
  const progress = Math.min(1, Math.max(0, (nowMs - fade.startedAtMs) / Math.max(MIN_FADE_MS, fade.durationMs)));
  const target = fade.to === 1 ? 1 : -1;
  return { pos: progress >= 1 ? target : fade.startPos + (target - fade.startPos) * progress, progress };
}

export function createAutoplayDriver({ store, api, live, now = () => Date.now() }: AutoplayDriverDeps): AutoplayDriver {
  const ctx: StoreContext = { get: store.getState, set: store.setState, api, live };
  let loadingPending = false;
  let lastManualReq = 0;

  /** Loads a queue song for autoplay, kept as the load in flight until it ends either way. */
  function loadInFlight(deck: 0 | 1, track: TrackRecord, load: typeof loadParked): Promise<void> {
    loadingPending = true;
    store.setState({ autoplayPendingLoad: { deck, trackId: track.id } });
    return load(ctx, deck, track).finally(() => {
      loadingPending = false;
      const pending = store.getState().autoplayPendingLoad;
      if (pending?.deck === deck && pending.trackId === track.id) store.setState({ autoplayPendingLoad: null });
    });
  }

  function startFade(from: 0 | 1, to: 0 | 1, fadeSec: number): void {
    const state = store.getState();
    const waveform = state.waveforms[to];
    const rate = sampleRateOf(state.loadedTracks[to]?.sample_rate);
    const startFrame =
      state.autoplaySmartTrim && waveform != null && waveform.introEndSec > 0
        ? Math.max(0, Math.round(waveform.introEndSec * rate))
        : 0;
    state.setCrossfaderCurve(0);
    // Moving on is the one moment autoplay overrides a loop: the incoming song plays from its start.
    releaseLoopFor(ctx, to);
    sendQuietly(api.deckSeek(to, startFrame));
    setLivePlayhead(live, to, startFrame);
    sendQuietly(api.setDeckParam(to, "Play", 1));
    setLivePlaying(live, to, true);
    const target = to === 1 ? 1 : -1;
    // The fade's direction is known from its first moment, before the crossfader has moved.
    store.setState({
      autoplayFade: { from, to, startPos: -target, startedAtMs: now(), durationMs: fadeSec * 1000 },
      autoplayTransitionPct: 0,
    });
  }

  function stepFade(fade: AutoplayFade): void {
    const state = store.getState();
    const { pos, progress } = fadePosition(fade, now());
    state.setCrossfader(pos);
    if (progress < 1) {
      // A fade carried on from mid-way shows how far across the crossfader is, not its own time.
      state.setAutoplayTransitionPct(travelledTowards(fade.to, pos) * 100);
      return;
    }
    const old = fade.from;
    sendQuietly(api.setDeckParam(old, "Play", 0));
    sendQuietly(api.deckSeek(old, 0));
    exitLoopOf(ctx, old);
    setLivePlaying(live, old, false);
    setLivePlayhead(live, old, 0);
    // The fade's end, the cursor's move and the load in flight are kept within this one tick, so a
    // page that goes leaves either the fade or the load for the next page, never neither.
    store.setState({ autoplayFade: null, autoplayTransitionPct: null });
    const next = takeNextQueueSong(ctx);
    if (next === null) return;
    loadInFlight(old, next, loadParked).catch(() => undefined);
  }

  return {
    tick() {
      const state = store.getState();
      if (!state.automixActive) {
        loadingPending = false;
        lastManualReq = state.autoplayManualFadeRequest;
        if (state.autoplayTransitionPct !== null || state.autoplayFade !== null || state.autoplayPendingLoad !== null) {
          store.setState({ autoplayTransitionPct: null, autoplayFade: null, autoplayPendingLoad: null });
        }
        return;
      }
      if (state.autoplayFade !== null) {
        stepFade(state.autoplayFade);
        return;
      }
      if (loadingPending) return;
      const manual = state.autoplayManualFadeRequest !== lastManualReq;
      lastManualReq = state.autoplayManualFadeRequest;

      const onAir = liveAutoplayDeck(state.crossfaderPos);
      const standby = onAir === 0 ? 1 : 0;
      const track = state.loadedTracks[onAir];
      if (track == null) return;
      const rate = sampleRateOf(track.sample_rate);
      const deck = liveDeck(live, onAir);
      const totalFrames = deck.totalFrames > 0 ? deck.totalFrames : Math.round(track.duration_sec * rate);
      const fadeWindowSec = Math.max(1, state.autoplayFadeOutBeforeEndSec);
      let fadeSec: number;
      if (isLivePlaying(live, onAir)) {
        // A loop holds the playhead short of the end, so the song waits for the DJ to leave it
        // (or to ask for the fade): the loop is the DJ's until autoplay moves on.
        const waveform = state.waveforms[onAir];
        const endSec =
          state.autoplaySmartTrim && waveform != null && waveform.outroStartSec > MIN_OUTRO_START_SEC
            ? waveform.outroStartSec
            : totalFrames / rate;
        const endFrame = Math.min(totalFrames, Math.round(endSec * rate));
        const remainingSec = Math.max(0, (endFrame - deck.playheadFrame) / rate);
        if (!manual && !(remainingSec > 0 && remainingSec <= fadeWindowSec)) return;
        fadeSec = manual ? fadeWindowSec : Math.max(MIN_AUTO_FADE_SEC, Math.min(fadeWindowSec, remainingSec));
      } else {
        // The song ran out with no page to fade it (its tab was closed): the next one starts now.
        const ranOut = totalFrames > 0 && deck.playheadFrame >= totalFrames - 1;
        if (!ranOut || isLivePlaying(live, standby)) return;
        fadeSec = MIN_AUTO_FADE_SEC;
      }

      if (state.loadedTracks[standby] != null) {
        startFade(onAir, standby, fadeSec);
        return;
      }
      const next = takeNextQueueSong(ctx);
      if (next === null) return;
      loadInFlight(standby, next, loadForAutoplay).then(
        () => {
          const after = store.getState();
          if (after.automixActive && after.autoplayFade === null) startFade(onAir, standby, fadeSec);
        },
        () => undefined,
      );
    },
    takeUp(reload) {
      lastManualReq = store.getState().autoplayManualFadeRequest;
      loadingPending = false;
      if (reload === null) return;
      const track = store.getState().automixQueue.find((row) => row.id === reload.trackId);
      if (track === undefined) {
        store.setState({ autoplayPendingLoad: null });
        return;
      }
      loadInFlight(reload.deck, track, loadParked).catch(() => undefined);
    },
  };
}

/** Runs the driver every 50 ms until the answered function is called (a page without tabs to share with). */
export function startAutoplayDriver(deps: AutoplayDriverDeps): () => void {
  const driver = createAutoplayDriver(deps);
  const timer = setInterval(() => driver.tick(), AUTOPLAY_TICK_MS);
  return () => clearInterval(timer);
}
