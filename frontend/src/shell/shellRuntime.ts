// The main window's timers and listeners: the bridge's connection state, the telemetry pump (or the
// preview simulation), library updates, the decks' changes made elsewhere, the program's controls
// followed, the autoplay driver, the gig-health poll, the 3 s session checkpoint and its save at
// unload, the harmonic reference and the restore offer kept true, the keyboard shortcuts and the
// MIDI-learn poll. Started once when
// the shell mounts; the answered function removes everything. Page script thread.
import { sendQuietly } from "../store/storeContext";
import { startAutoplayHost } from "../autoplay/autoplayHost";
import type { BackendApi } from "../backend/backendApi";
import type { TelemetrySnapshot } from "../decode/telemetry";
import type { AppStore } from "../store/createAppStore";
import { isLivePlaying, setLivePlaying, type LiveTelemetry } from "../store/liveTelemetry";
import { requestFrames } from "../common/frameScheduler";
import { newestEvery } from "../common/newestEvery";
import { oneAtATime } from "../common/oneAtATime";
import { canvasNews } from "../store/telemetryCopy";
import { harmonicReferenceKey } from "../library/libraryFilter";
import { checkpointPayload, checkpointWanted } from "./checkpoint";
import { simulateTelemetry } from "./previewTelemetry";

export const STORE_TELEMETRY_INTERVAL_MS = 66;
export const PREVIEW_TICK_MS = 16;
export const GIG_HEALTH_INTERVAL_MS = 5000;
export const CHECKPOINT_INTERVAL_MS = 3000;
export const MIDI_LEARN_POLL_MS = 250;

export interface ShellDeps {
  store: AppStore;
  api: BackendApi;
  live: LiveTelemetry;
  now?: () => number;
}

/**
 * Hands snapshots to the store at most once per 66 ms, ending on the newest (common/newestEvery);
 * the live holder takes every one. `stop` drops a pending hand-over.
 */
export function createTelemetryPump({ store, live, now = () => performance.now() }: ShellDeps) {
  const toStore = newestEvery<TelemetrySnapshot>(
    STORE_TELEMETRY_INTERVAL_MS,
    (snapshot) => store.getState().updateUiTelemetry(snapshot),
    now,
  );
  const pump = (snapshot: TelemetrySnapshot) => {
    // The canvases look again only when the snapshot holds something new for them.
    if (canvasNews(live.current, snapshot)) requestFrames();
    live.current = snapshot;
    toStore(snapshot);
  };
  pump.stop = toStore.stop;
  return pump;
}

/** Saves the checkpoint when there is something to restore; answers whether it did. */
export function saveCheckpoint({ store, api, live }: ShellDeps, wasCleanExit: boolean): boolean {
  const state = store.getState();
  if (!checkpointWanted(state)) return false;
  sendQuietly(api.saveSessionCheckpoint(checkpointPayload(state, live.current), wasCleanExit));
  return true;
}

/**
 * Refreshes the library whenever the key its harmonic tiers and filter are graded against changes:
 * a load on the master deck, the master moving to another deck, a key shift there. Answers the
 * function that stops it.
 */
export function followHarmonicReference(store: AppStore): () => void {
  const referenceOf = (state: ReturnType<AppStore["getState"]>) =>
    harmonicReferenceKey(state.loadedTracks, state.uiTelemetry, state.deckControls.map((controls) => controls.keyShift));
  let reference = referenceOf(store.getState());
  return store.subscribe((state) => {
    const now = referenceOf(state);
    if (now === reference) return;
    reference = now;
    sendQuietly(state.refreshLibrary());
  });
}

/** Drops the restore offer once restoring would change nothing, whatever the DJ loaded or started meanwhile. */
export function keepRestoreOfferTrue(store: AppStore): () => void {
  return store.subscribe((state, before) => {
    if (state.recoverableSession === null) return;
    if (state.loadedTracks !== before.loadedTracks || state.automixQueue !== before.automixQueue || state.uiTelemetry !== before.uiTelemetry) {
      state.reviewRestoreOffer();
    }
  });
}

/** Keys typed into a text field, text area or list belong to it, not to the shortcuts. */
function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = (target as HTMLInputElement).type;
  return !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file"].includes(type);
}

/**
 * Whether a dialog or a question is open: its buttons own the keys then (Space and Enter press the
 * focused one), and no shortcut reaches a deck or the mixer behind it.
 */
function dialogOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

export function handleShortcut({ store, api, live }: ShellDeps, event: KeyboardEvent): void {
  if (typingTarget(event.target) || dialogOpen()) return;
  const state = store.getState();
  // While the program is out of reach the controls are off, the keys with them.
  if (state.bridgeConnection !== "open") return;
  if (event.code === "Space") {
    event.preventDefault();
    const deck = event.shiftKey ? 1 : 0;
    const playing = isLivePlaying(live, deck);
    sendQuietly(api.setDeckParam(deck, "Play", playing ? 0 : 1));
    setLivePlaying(live, deck, !playing);
    return;
  }
  const key = event.key;
  if (event.ctrlKey && (key === "m" || key === "M")) {
    event.preventDefault();
    state.toggleMidiLearn();
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (key === "s" || key === "S") return state.toggleSandboxMode();
  if (key === "r" || key === "R") return sendQuietly(state.toggleRecording());
  const deck0 = ["1", "2", "3", "4"].indexOf(key);
  const deck1 = ["7", "8", "9", "0"].indexOf(key);
  const [deck, slot] = deck0 >= 0 ? [0, deck0] : deck1 >= 0 ? [1, deck1] : [-1, -1];
  if (deck < 0) return;
  const cue = state.loadedTracks[deck]?.cues?.find((c) => c.slot_index === slot);
  if (cue) sendQuietly(api.triggerHotCue(deck, cue.start_frame, state.deckControls[deck]?.quantize ?? true, true));
}

/** Polls for the next hardware control to move while a learn target is chosen (native only). */
function startMidiLearn({ store, api }: ShellDeps): () => void {
  let session = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    session++;
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  const keyOf = (answer: readonly number[] | null) => (answer === null ? null : answer.slice(0, 3).join(":"));
  const start = (script: string, isContinuous: boolean) => {
    stop();
    const mine = ++session;
    const poll = async (baseline: string | null) => {
      if (mine !== session) return;
      let answer: readonly number[] | null = null;
      try {
        answer = await api.getLastLearnedMidi();
      } catch {
        answer = null;
      }
      if (mine !== session) return;
      const key = keyOf(answer);
      if (key !== null && key !== baseline) {
        stop();
        try {
          const rule = await api.bindLastLearnedMidi(script, isContinuous);
          const s = store.getState();
          s.setBoothToast(`MIDI Bound: CH${rule.channel + 1} CC/Note ${rule.data1} → ${rule.script}`);
          s.selectMidiLearnTarget(null);
        } catch (error) {
          store.getState().setBoothToast(`MIDI Learn error: ${error instanceof Error ? error.message : String(error)}`);
        }
        return;
      }
      timer = setTimeout(() => void poll(baseline), MIDI_LEARN_POLL_MS);
    };
    void (async () => {
      let baseline: string | null = null;
      try {
        baseline = keyOf(await api.getLastLearnedMidi());
      } catch {
        baseline = null;
      }
      if (mine !== session) return;
      timer = setTimeout(() => void poll(baseline), MIDI_LEARN_POLL_MS);
    })();
  };
  let lastTarget = store.getState().midiLearnTarget;
  const unsubscribe = store.subscribe((state) => {
    const target = state.midiLearnActive ? state.midiLearnTarget : null;
    if (target === lastTarget) return;
    lastTarget = target;
    if (target === null || !api.isNativeShell) stop();
    else start(target.script, target.isContinuous);
  });
  return () => {
    unsubscribe();
    stop();
  };
}

export function startShellRuntime(deps: ShellDeps): () => void {
  const { store, api, live } = deps;
  const stops: (() => void)[] = [];
  const native = api.isNativeShell;
  let ended = false;
  const later = (subscription: Promise<() => void>) => {
    subscription.then(
      (unsubscribe) => (ended ? unsubscribe() : stops.push(unsubscribe)),
      () => undefined,
    );
  };

  void store.getState().bootstrapApp();

  // A connection that comes back (a restarted program, or the same one after a drop) runs the
  // start-up again, which takes the library and the decks' truth afresh.
  store.setState({ bridgeConnection: api.connection() });
  stops.push(
    api.subscribeConnection((state) => {
      const before = store.getState().bridgeConnection;
      store.setState({ bridgeConnection: state });
      if (state === "open" && before !== "connecting" && before !== "open") void store.getState().bootstrapApp();
    }),
  );

  const pump = createTelemetryPump(deps);
  stops.push(pump.stop);
  if (native) {
    later(api.subscribeTelemetry(pump));
    // Background analysis has replaced quick-import values, or a page edited tags: the list, the
    // queue's copies and the decks' records follow. One round of reads at a time and one waiting,
    // however many edits a batch makes.
    later(
      api.subscribeLibraryUpdated(
        oneAtATime(() =>
          Promise.allSettled([
            store.getState().refreshLibrary(),
            store.getState().refreshAutomixQueueRecords(),
            store.getState().refreshLoadedTrackRecords(),
          ]),
        ),
      ),
    );
    // A load, a stamped cue or a tag edit from another page, a controller or the console: this
    // page shows what the deck holds as the program says. One read at a time and one waiting,
    // however many changes come: a batch of tag edits is thousands of events.
    later(api.subscribeDeckTrackChanged(oneAtATime(() => store.getState().syncDecksFromProgram())));
    // A controller, a script or another page moved a fader, a key shift or the crossfader: this
    // page reads the controls then, and only then, so an idle page asks nothing. Start-up reads them
    // once, again after a reconnect, which also makes good a read lost with the bridge. One read at
    // a time and one waiting, however many changes come.
    later(
      api.subscribeParamsChanged(
        oneAtATime(() => {
          if (store.getState().bridgeConnection !== "open") return Promise.resolve();
          return store.getState().syncControlsFromProgram().catch(() => undefined);
        }),
      ),
    );
    // Another page chose Restore Set or Start Fresh, or the running set was saved: the previous
    // set is no longer there to offer.
    later(api.subscribeSessionOfferClosed(() => store.setState({ recoverableSession: null })));
    // What went wrong with no command to answer it: every page shows it at once.
    later(api.subscribeProgramNotices((notice) => store.getState().showProgramNotice(notice)));
    stops.push(followHarmonicReference(store));
  } else {
    let last = performance.now();
    const timer = setInterval(() => {
      const t = performance.now();
      const state = store.getState();
      const decks = [0, 1, 2, 3].map((deck) => ({
        track: state.loadedTracks[deck] ?? null,
        pitchSlider: state.deckControls[deck]?.pitchSlider ?? 0,
        pitchRange: state.deckControls[deck]?.pitchRange ?? 0.08,
      }));
      pump(simulateTelemetry(live.current, decks, (t - last) / 1000, t));
      last = t;
    }, PREVIEW_TICK_MS);
    stops.push(() => clearInterval(timer));
  }

  stops.push(startAutoplayHost({ store, api, live }));

  sendQuietly(store.getState().refreshGigHealth());
  const health = setInterval(() => sendQuietly(store.getState().refreshGigHealth()), GIG_HEALTH_INTERVAL_MS);
  stops.push(() => clearInterval(health));

  stops.push(keepRestoreOfferTrue(store));
  const checkpoint = setInterval(() => saveCheckpoint(deps, false), CHECKPOINT_INTERVAL_MS);
  stops.push(() => clearInterval(checkpoint));

  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    // Not marked as a clean exit: a tab that closes stops nothing; the program marks its own stop.
    saveCheckpoint(deps, false);
    const state = store.getState();
    const anyPlaying = [0, 1, 2, 3].some((deck) => isLivePlaying(live, deck));
    if (state.boothLock || anyPlaying) {
      // Holding the unload makes the browser (or the desktop window) ask before leaving.
      event.preventDefault();
      event.returnValue = "";
    }
  };
  window.addEventListener("beforeunload", onBeforeUnload);
  stops.push(() => window.removeEventListener("beforeunload", onBeforeUnload));

  const onKeyDown = (event: KeyboardEvent) => handleShortcut(deps, event);
  window.addEventListener("keydown", onKeyDown);
  stops.push(() => window.removeEventListener("keydown", onKeyDown));

  stops.push(startMidiLearn(deps));

  return () => {
    ended = true;
    for (const stop of stops.splice(0)) stop();
  };
}
