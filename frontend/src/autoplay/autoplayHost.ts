// Which tab drives autoplay, and how every other tab follows it. Each main window of the program's
// page keeps autoplay in local storage (keptAutoplay.ts) and takes the other tabs' changes; the tab
// holding the driver lock (driverLock.ts) runs the 50 ms driver, the others wait for the lock while
// autoplay is on and take it up where it stands when it comes to them (takeUp.ts). The driving tab
// asks before it is closed or reloaded. The program keeps the last word on which page drives: the
// driving tab tells it every half second that it is alive and drives only while the program's
// last yes is fresh, and a tab that waits takes the drive (and steals the lock) when the program
// has not heard the driver for 3 s, so a frozen or starved tab cannot hold a set silent. Started
// once by the main window's shell, never by the stage window; page's script thread.
import type { AutoplayDriveAsk, BackendApi } from "../backend/backendApi";
import { readStored, writeStored } from "../backend/safeStorage";
import { GlobalFlags } from "../decode/telemetry";
import type { AppState } from "../store/appStoreTypes";
import type { AppStore } from "../store/createAppStore";
import { isLivePlaying, type LiveTelemetry } from "../store/liveTelemetry";
import { AUTOPLAY_TICK_MS, createAutoplayDriver, startAutoplayDriver, travelledTowards } from "./autoplayDriver";
import { pageDriverLock, type DriverLock } from "./driverLock";
import { fromOtherTab, KeptKeys, QUEUE_FIELDS, queueText, readQueue, readRun, RUN_FIELDS, runText } from "./keptAutoplay";
import { restoreDjCurve } from "./autoplaySession";
import { takeUpPlan } from "./takeUp";

/** What this page shows once it drives no set: autoplay off, no fade, load or transition under way. */
const AUTOPLAY_STOPPED = { automixActive: false, autoplayFade: null, autoplayPendingLoad: null, autoplayTransitionPct: null } as const;

/** Local storage as the host uses it, with the changes other tabs make. */
export interface KeptStorage {
  read(key: string): string | null;
  write(key: string, text: string): void;
  /** Tells `handler` of every change another tab makes; answers the function that stops it. */
  subscribe(handler: (key: string, text: string | null) => void): () => void;
}

export interface AutoplayHostDeps {
  store: AppStore;
  api: BackendApi;
  live: LiveTelemetry;
  lock?: DriverLock;
  storage?: KeptStorage;
  /** The wall clock in milliseconds. */
  now?: () => number;
  /** Where the leave-page prompt is asked for (the page's window). */
  events?: Pick<Window, "addEventListener" | "removeEventListener">;
  /** This page's name when asking the program about the drive (a random one by default). */
  pageId?: string;
}

function pageStorage(): KeptStorage {
  return {
    read: readStored,
    write: writeStored,
    subscribe(handler) {
      const onStorage = (event: StorageEvent) => {
        if (event.key !== null) handler(event.key, event.newValue);
      };
      window.addEventListener("storage", onStorage);
      return () => window.removeEventListener("storage", onStorage);
    },
  };
}

const changed = (fields: readonly (keyof AppState)[], a: AppState, b: AppState) => fields.some((field) => a[field] !== b[field]);

/**
 * Ticks (50 ms each) a program's autoplay flag must hold before it counts: longer than the 250 ms
 * between two reads of it, so a stop made in another tab is read before the flag could count.
 */
const SETTLE_TICKS = 6;

/** How often the driving tab tells the program it is alive, and a waiting tab asks for a silent driver's drive. */
export const DRIVE_BEAT_MS = 500;
/**
 * How long after sending a sign of life the program answered yes to the driving tab goes on
 * driving without another yes. Shorter than the 3 s of silence after which the program gives the
 * drive to another tab, so a tab that wakes from a stall never drives beside its successor.
 */
export const DRIVE_LEASE_MS = 2500;

/** This page's own name in the program's record of who drives. */
function newPageId(): string {
  const bytes = new Uint8Array(12);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Starts autoplay's tab keeping and driving; the answered function stops both. */
export function startAutoplayHost(deps: AutoplayHostDeps): () => void {
  const { store, api, live } = deps;
  // The preview has no program to share: its one page drives as it always did.
  if (!api.isNativeShell) return startAutoplayDriver({ store, api, live });
  const lock = deps.lock ?? pageDriverLock;
  const storage = deps.storage ?? pageStorage();
  const now = deps.now ?? (() => Date.now());
  const events = deps.events ?? window;
  const driver = createAutoplayDriver({ store, api, live, now });
  const stops: (() => void)[] = [];

  // What was kept, and what other tabs change, goes into the store. The driving tab takes from
  // the others only what they may ask of it (fromOtherTab), then writes its own view back.
  const take = (key: string, text: string | null, fromOther: boolean) => {
    if (key === KeptKeys.QUEUE) {
      const queue = readQueue(text);
      if (queue !== null) store.setState(queue);
    } else if (key === KeptKeys.RUN) {
      const run = readRun(text);
      if (run !== null) store.setState(fromOther && lock.held() ? fromOtherTab(run) : run);
    }
  };
  take(KeptKeys.QUEUE, storage.read(KeptKeys.QUEUE), false);
  take(KeptKeys.RUN, storage.read(KeptKeys.RUN), false);

  const writeIfNew = (key: string, text: string) => {
    if (storage.read(key) !== text) storage.write(key, text);
  };
  stops.push(
    store.subscribe((state, before) => {
      if (changed(QUEUE_FIELDS, state, before)) writeIfNew(KeptKeys.QUEUE, queueText(state));
      if (changed(RUN_FIELDS, state, before)) writeIfNew(KeptKeys.RUN, runText(state));
    }),
  );
  stops.push(
    storage.subscribe((key, text) => {
      take(key, text, true);
      if (key === KeptKeys.RUN && lock.held()) writeIfNew(KeptKeys.RUN, runText(store.getState()));
    }),
  );

  let waiting: AbortController | null = null;
  let takeUpDue = false;
  let takingUp = false;
  let snapshotSeen = false;
  let lastTickMs = -Infinity;
  // Ticks since the program's state is known (start-up done, which read the decks and the
  // program's autoplay flag, and the bridge open), and ticks the program has said autoplay runs
  // while no tab here does. The flag is read every 250 ms and may lag a stop another tab just
  // sent: only a flag that holds counts, and the page offers no autoplay control before it could
  // have counted.
  let knownTicks = 0;
  let programOnlyTicks = 0;
  let programOffTicks = 0;

  // The program's word on the drive. `leaseUntilMs`: until when this tab may act as the driver.
  const pageId = deps.pageId ?? newPageId();
  let leaseUntilMs = -Infinity;
  let askSentMs = -Infinity;
  let asking = false;
  let drivingBefore = false;
  const askDrive = (ask: AutoplayDriveAsk) => {
    const sentMs = now();
    asking = ask !== "release";
    askSentMs = sentMs;
    api.autoplayDrive(pageId, ask).then(
      (driving) => {
        if (ask === "release") return;
        asking = false;
        if (driving) {
          leaseUntilMs = Math.max(leaseUntilMs, sentMs + DRIVE_LEASE_MS);
          if (ask === "takeover") {
            // The driver went silent: its lock is taken from it, and the set from where it stands.
            stopWaiting();
            void lock.steal().then((got) => {
              if (got) takeUpDue = true;
            });
          }
        } else if (ask !== "takeover") {
          // Another tab drives now (this one stalled): this one follows.
          leaseUntilMs = -Infinity;
          takeUpDue = true;
          lock.release();
        }
      },
      () => {
        if (ask !== "release") asking = false;
      },
    );
  };
  /** One question at a time, every half second; one left unanswered for a lease is asked again. */
  const askDue = () => now() - askSentMs >= (asking ? DRIVE_LEASE_MS : DRIVE_BEAT_MS);

  const stopWaiting = () => {
    waiting?.abort();
    waiting = null;
  };
  const waitForTurn = () => {
    if (waiting !== null) return;
    const mine = new AbortController();
    waiting = mine;
    void lock.waitFor(mine.signal).then((got) => {
      if (waiting === mine) waiting = null;
      if (!got) return;
      // The turn came after autoplay was stopped: nothing to take up.
      if (!store.getState().automixActive) {
        if (!lock.pinned()) lock.release();
        return;
      }
      takeUpDue = true;
    });
  };

  const takeUp = async () => {
    takingUp = true;
    try {
      // The tracks, positions and play states of the decks as the program has them now.
      await store.getState().syncDecksFromProgram();
    } catch {
      return; // the next tick tries again
    } finally {
      takingUp = false;
    }
    const state = store.getState();
    if (!lock.held() || !state.automixActive || !takeUpDue) return;
    takeUpDue = false;
    const plan = takeUpPlan({
      fade: state.autoplayFade,
      pendingLoad: state.autoplayPendingLoad,
      deckTrackIds: state.autoplayDeckTrackIds,
      program: {
        automixOn: (live.current.globalFlags & GlobalFlags.AUTOMIX_ACTIVE) !== 0,
        playing: [isLivePlaying(live, 0), isLivePlaying(live, 1)],
        trackIds: [state.loadedTracks[0]?.id ?? null, state.loadedTracks[1]?.id ?? null],
        crossfaderPos: live.current.crossfaderPos,
      },
      nowMs: now(),
    });
    if (!plan.running) {
      store.setState(AUTOPLAY_STOPPED);
      return;
    }
    // The crossfader decides which deck is on air: as the program has it, not as this page began.
    store.setState({
      crossfaderPos: live.current.crossfaderPos,
      autoplayFade: plan.fade,
      autoplayPendingLoad: plan.reload,
      autoplayDeckTrackIds: plan.deckTrackIds,
    });
    driver.takeUp(plan.reload);
  };

  /** A tab that follows shows the fade as the program's crossfader moves. */
  const follow = (state: AppState) => {
    const pos = live.current.crossfaderPos;
    const fade = state.autoplayFade;
    const pct = fade === null ? null : travelledTowards(fade.to, pos) * 100;
    if (snapshotSeen && state.crossfaderPos !== pos) store.setState({ crossfaderPos: pos });
    if (state.autoplayTransitionPct !== pct) store.setState({ autoplayTransitionPct: pct });
  };

  const tick = () => {
    lastTickMs = now();
    const state = store.getState();
    if (state.bridgeConnection !== "open") snapshotSeen = false;
    // A page the program no longer answers (it was restarted or stopped) can never drive again.
    const usable = !["restarted", "refused", "stopped"].includes(state.bridgeConnection);
    const running = state.automixActive;
    const held = lock.held();
    // The browser has just given this tab the lock (a start, or the driving tab went): the program
    // hears it at once rather than after a driver's silence.
    const driving = held && running && usable;
    if (driving && !drivingBefore) askDrive("handed");
    else if (driving && askDue()) askDrive("beat");
    else if (!held && running && usable && askDue()) askDrive("takeover");
    drivingBefore = driving;
    const leased = now() < leaseUntilMs;
    if (held) {
      stopWaiting();
      if (!running || !usable) {
        if (!usable) takeUpDue = true;
        else driver.tick();
        if (!running && leaseUntilMs > -Infinity) {
          leaseUntilMs = -Infinity;
          askDrive("release");
        }
        if (!lock.pinned()) lock.release();
      } else if (!leased) {
        // No fresh word from the program (it has not answered yet, or this tab stalled and may
        // have lost the drive): nothing is sent to the decks until it answers.
      } else if (!snapshotSeen || !state.startupProgress.ready) {
        // Without the program's truth there is nothing to drive by; once it is back, autoplay is
        // taken up from where the program stands.
        takeUpDue = true;
      } else if (takeUpDue) {
        if (!takingUp) void takeUp();
      } else driver.tick();
    } else if (running && usable) {
      waitForTurn();
      follow(state);
    } else stopWaiting();
    const known = state.startupProgress.ready && state.bridgeConnection === "open";
    knownTicks = known ? knownTicks + 1 : 0;
    const programRuns = known && state.programAutomixActive;
    programOnlyTicks = programRuns && !running && !lock.held() ? programOnlyTicks + 1 : 0;
    // The program says autoplay is off while this tab drives: a page that shares no storage with
    // this one (another browser) stopped it. The driver stops too.
    programOffTicks = known && !state.programAutomixActive && running && lock.held() ? programOffTicks + 1 : 0;
    if (programOffTicks >= SETTLE_TICKS) {
      programOffTicks = 0;
      restoreDjCurve({ get: store.getState, set: store.setState });
      store.setState(AUTOPLAY_STOPPED);
    }
    const elsewhere = !lock.held() && (running || programOnlyTicks >= SETTLE_TICKS);
    const read = knownTicks >= SETTLE_TICKS;
    const shown = store.getState();
    if (shown.autoplayRunsElsewhere !== elsewhere || shown.autoplayStateRead !== read) {
      store.setState({ autoplayRunsElsewhere: elsewhere, autoplayStateRead: read });
    }
    // Autoplay off here, in the program and in every tab, and its state read: the ticks have
    // nothing to do until one of those changes, and an idle page should not wake twenty times a
    // second. The telemetry's ticks go on, slower.
    const quiet = read && !running && !state.programAutomixActive && !lock.held() && leaseUntilMs === -Infinity;
    if (quiet) sleep();
  };

  let ended = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  const wake = () => {
    if (timer === null && !ended) timer = setInterval(tick, AUTOPLAY_TICK_MS);
  };
  const sleep = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  wake();
  stops.push(sleep);
  stops.push(
    store.subscribe((state, before) => {
      if (
        state.automixActive !== before.automixActive ||
        state.programAutomixActive !== before.programAutomixActive ||
        state.bridgeConnection !== before.bridgeConnection ||
        state.startupProgress.ready !== before.startupProgress.ready
      ) {
        wake();
      }
    }),
  );
  // A hidden tab's timers are slowed to one a second or less, the program's telemetry is not: the
  // snapshots of a playing deck keep the driver on time.
  api.subscribeTelemetry(() => {
    snapshotSeen = true;
    if (now() - lastTickMs >= AUTOPLAY_TICK_MS) tick();
  }).then(
    (unsubscribe) => (ended ? unsubscribe() : stops.push(unsubscribe)),
    () => undefined,
  );

  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!lock.held() || !store.getState().automixActive) return;
    // Holding the unload makes the browser (or the desktop window) ask before leaving.
    event.preventDefault();
    event.returnValue = "";
  };
  events.addEventListener("beforeunload", onBeforeUnload);
  stops.push(() => events.removeEventListener("beforeunload", onBeforeUnload));

  return () => {
    ended = true;
    for (const stop of stops.splice(0)) stop();
    stopWaiting();
    lock.release();
  };
}
