// The store's actions that stage and start an autoplay session on decks A and B (0 and 1) and
// take the next queue song; the 50 ms driver (autoplayDriver.ts) carries the session on from
// there. Page's script thread.
import type { TrackRecord } from "../backend/records";
import { DeckFlags } from "../decode/telemetry";
import type { AppStateActions, AppStateFields } from "../store/appStoreTypes";
import { isLivePlaying, liveDeck, setLivePlayhead, setLivePlaying } from "../store/liveTelemetry";
import { deckLetter, failureText, sendQuietly, type StoreContext } from "../store/storeContext";
import { pageDriverLock, type DriverLock } from "./driverLock";
import { nextQueueSong } from "./nextQueueSong";
import { isolated } from "../common/bidi";

/** Why a tab offers no start of its own while another tab drives autoplay. */
export const AUTOPLAY_ELSEWHERE = "Autoplay runs in another tab";
/** Why a tab offers no autoplay control before it knows what the program plays. */
export const AUTOPLAY_READING = "Reading what the program plays…";

/** Why the autoplay controls that start, stage or stop are not offered now; null when they are. */
export function autoplayLockReason(state: Pick<AppStateFields, "autoplayStateRead" | "autoplayRunsElsewhere">): string | null {
  if (!state.autoplayStateRead) return AUTOPLAY_READING;
  return state.autoplayRunsElsewhere ? AUTOPLAY_ELSEWHERE : null;
}

export function loopReleasedText(deck: number): string {
  return `Autoplay released the loop on Deck ${deckLetter(deck)} to move on to the next song`;
}

/** The deck on air: A while the crossfader is on its side or centred, else B. */
export function liveAutoplayDeck(crossfaderPos: number): 0 | 1 {
  return crossfaderPos <= 0 ? 0 : 1;
}

/** Takes the next playable queue song, moving the cursor past it; null when none is left. */
export function takeNextQueueSong(ctx: StoreContext): TrackRecord | null {
  const { automixQueue, autoplayCursor, autoplayLoopPlaylist } = ctx.get();
  const next = nextQueueSong(automixQueue, autoplayCursor, autoplayLoopPlaylist);
  if (next.cursor !== autoplayCursor) ctx.set({ autoplayCursor: next.cursor });
  return next.index === null ? null : automixQueue[next.index]!;
}

/** Loads a queue song onto a deck for autoplay and notes that autoplay put it there. */
export async function loadForAutoplay(ctx: StoreContext, deck: number, track: TrackRecord): Promise<void> {
  await ctx.get().loadTrackToDeck(deck, track);
  ctx.set((s) => {
    const autoplayDeckTrackIds = [...s.autoplayDeckTrackIds];
    autoplayDeckTrackIds[deck] = track.id;
    return { autoplayDeckTrackIds };
  });
}

/** Whether the deck holds the song autoplay loaded there (not one the DJ loaded). */
export function holdsAutoplaySong(ctx: StoreContext, deck: number): boolean {
  const { loadedTracks, autoplayDeckTrackIds } = ctx.get();
  const track = loadedTracks[deck];
  return track != null && track.id === autoplayDeckTrackIds[deck];
}

/**
 * Leaves the deck's loop, if it has one; answers whether it had. The local flag is cleared so no
 * tick asks again before the engine has answered.
 */
export function exitLoopOf(ctx: Pick<StoreContext, "api" | "live">, deck: number): boolean {
  const record = liveDeck(ctx.live, deck);
  if ((record.flags & DeckFlags.LOOP_ACTIVE) === 0) return false;
  record.flags &= ~DeckFlags.LOOP_ACTIVE;
  sendQuietly(ctx.api.deckExitLoop(deck));
  return true;
}

/** Leaves a loop the DJ set on a deck autoplay now brings in, and says so: the DJ's control went dark. */
export function releaseLoopFor(ctx: StoreContext, deck: number): void {
  if (exitLoopOf(ctx, deck)) ctx.get().setBoothToast(loopReleasedText(deck));
}

/** Loads a track for autoplay and parks the deck at its start. */
export async function loadParked(ctx: StoreContext, deck: number, track: TrackRecord): Promise<void> {
  try {
    await loadForAutoplay(ctx, deck, track);
  } finally {
    sendQuietly(ctx.api.deckSeek(deck, 0));
    setLivePlayhead(ctx.live, deck, 0);
  }
}

/** Loads of a staging that failed; the staging itself went on with the other deck. */
export class StagingFailure extends Error {
  constructor(readonly failures: readonly { deck: number; track: TrackRecord; reason: string }[]) {
    super(failures.map(({ deck, track, reason }) => `Deck ${deck + 1} (${isolated(track.title)}): ${reason}`).join("; "));
    this.name = "StagingFailure";
  }
}

/** Puts back the crossfader curve the DJ had before autoplay started (once; nothing when none is kept). */
export function restoreDjCurve(ctx: Pick<StoreContext, "get" | "set">): void {
  const before = ctx.get().autoplayCurveBefore;
  if (before === null) return;
  ctx.set({ autoplayCurveBefore: null });
  ctx.get().setCrossfaderCurve(before);
}

function setAutomixActive(ctx: StoreContext, active: boolean): void {
  if (!active && ctx.get().automixActive) restoreDjCurve(ctx);
  ctx.set({ automixActive: active, programAutomixActive: active, autoplayTransitionPct: null, autoplayFade: null, autoplayPendingLoad: null });
  sendQuietly(ctx.api.setGlobalParam("AutomixActive", active ? 1 : 0));
}

/**
 * Runs a start of autoplay in this tab once it holds the driver lock, which it keeps while the
 * start runs (autoplay is not yet on) and, if autoplay is then on, while it drives.
 */
async function startHere(ctx: StoreContext, lock: DriverLock, start: () => Promise<void>): Promise<void> {
  const locked = autoplayLockReason(ctx.get());
  if (locked !== null) throw new Error(locked);
  if (!(await lock.take())) throw new Error(AUTOPLAY_ELSEWHERE);
  // Autoplay sets its own curve; the DJ's comes back when it stops.
  if (!ctx.get().automixActive) ctx.set({ autoplayCurveBefore: ctx.get().crossfaderCurve });
  lock.pin();
  try {
    await start();
  } finally {
    lock.unpin();
  }
}

/** Deck A on side A, deck B on side B, both faders open, a linear crossfader. */
function routeForAutoplay(ctx: StoreContext): void {
  const state = ctx.get();
  state.setCrossfaderCurve(0);
  state.setDeckControl(0, "xfAssign", 0);
  state.setDeckControl(1, "xfAssign", 2);
  state.setDeckControl(0, "fader", 1);
  state.setDeckControl(1, "fader", 1);
}

type SessionActions = Pick<
  AppStateActions,
  "toggleAutomix" | "stageAutoplayAtIndex" | "startAutoplaySession" | "mixIntoAutoplay" | "setAsNextInAutoplay" | "triggerAutoplayFadeNow"
>;

export function createAutoplaySessionActions(ctx: StoreContext, lock: DriverLock = pageDriverLock): SessionActions {
  const stageAutoplayAtIndex = async (index: number) => {
    // Staging stops both decks: not under a set another tab drives, nor before the page knows.
    const locked = autoplayLockReason(ctx.get());
    if (locked !== null) throw new Error(locked);
    const { automixQueue: queue, autoplayLoopPlaylist: loop } = ctx.get();
    const n = queue.length;
    if (n === 0) return;
    const head = Math.min(n - 1, Math.max(0, Math.trunc(Number.isFinite(index) ? index : 0)));
    const following = head + 1 < n ? head + 1 : loop && n > 1 ? 0 : null;

    routeForAutoplay(ctx);
    ctx.get().setCrossfader(-1);
    await Promise.all([0, 1].map((deck) => ctx.api.setDeckParam(deck, "Play", 0).catch(() => null)));
    setLivePlaying(ctx.live, 0, false);
    setLivePlaying(ctx.live, 1, false);

    // A failed load leaves its deck as it was and the staging goes on; the caller hears of it
    // once the staging is complete, so that no screen reports a song staged that is not.
    const failures: { deck: number; track: TrackRecord; reason: string }[] = [];
    const stageOn = async (deck: number, row: TrackRecord | undefined) => {
      if (row === undefined || row.missing_on_disk) {
        ctx.get().clearDeck(deck);
        return;
      }
      await loadParked(ctx, deck, row).catch((error: unknown) => failures.push({ deck, track: row, reason: failureText(error) }));
    };
    await stageOn(0, queue[head]);
    await stageOn(1, following === null ? undefined : queue[following]);

    ctx.set({ autoplayCursor: following !== null && following + 1 < n ? following + 1 : loop ? 0 : n });
    setAutomixActive(ctx, false);
    if (failures.length > 0) throw new StagingFailure(failures);
  };

  const startSession = async (index?: number) => {
    const state = ctx.get();
    const n = state.automixQueue.length;
    if (index !== undefined) {
      if (n === 0) return;
      await stageAutoplayAtIndex(index);
    } else if (n > 0 ? !holdsAutoplaySong(ctx, 0) : state.loadedTracks[0] == null) {
      // The queue decides what plays: a song the DJ put on deck A (even one of the queue) is not
      // where autoplay begins; the cursor's row is (the first row of a new queue).
      if (n === 0) return;
      await stageAutoplayAtIndex(state.autoplayCursor < n ? state.autoplayCursor : 0);
    } else {
      routeForAutoplay(ctx);
      if (n > 0 && !holdsAutoplaySong(ctx, 1) && !isLivePlaying(ctx.live, 1)) {
        const { autoplayCursor, autoplayLoopPlaylist } = ctx.get();
        if (autoplayCursor >= n && autoplayLoopPlaylist) ctx.set({ autoplayCursor: 0 });
        // Rows whose files are missing are skipped, as the driver skips them.
        const next = takeNextQueueSong(ctx);
        if (next !== null) await loadParked(ctx, 1, next);
      }
      if (!isLivePlaying(ctx.live, 1)) ctx.get().setCrossfader(-1);
    }

    const live = liveAutoplayDeck(ctx.get().crossfaderPos);
    const track = ctx.get().loadedTracks[live];
    if (track == null) return;
    releaseLoopFor(ctx, 0);
    releaseLoopFor(ctx, 1);
    setAutomixActive(ctx, true);
    ctx.get().markTrackPlayed(track.id);
    sendQuietly(ctx.api.setDeckParam(live, "Play", 1));
    setLivePlaying(ctx.live, live, true);
  };
  const startAutoplaySession = (index?: number) => startHere(ctx, lock, () => startSession(index));
  // Autoplay takes over from what plays, without a cut: the idle deck waits with the queue's next
  // song (row `index`, when given) and the driver fades into it as the song on air ends.
  const mixIntoAutoplay = (index?: number) =>
    startHere(ctx, lock, async () => {
      const n = ctx.get().automixQueue.length;
      const chosen = index !== undefined && Number.isInteger(index) && index >= 0 && index < n;
      if (chosen) ctx.set({ autoplayCursor: index });
      const standby = liveAutoplayDeck(ctx.get().crossfaderPos) === 0 ? 1 : 0;
      if (n > 0 && !isLivePlaying(ctx.live, standby) && (chosen || !holdsAutoplaySong(ctx, standby))) {
        const next = takeNextQueueSong(ctx);
        if (next !== null) await loadParked(ctx, standby, next);
      }
      ctx.get().setCrossfaderCurve(0);
      setAutomixActive(ctx, true);
    });

  return {
    toggleAutomix: async () => {
      const state = ctx.get();
      // A stop may come from any tab: the driving one hears of it through the kept state, and the
      // program's flag goes off for a tab in another browser (or a driver that went away).
      if (state.automixActive || state.autoplayRunsElsewhere) {
        setAutomixActive(ctx, false);
        return;
      }
      const idle = !isLivePlaying(ctx.live, 0) && !isLivePlaying(ctx.live, 1);
      if (idle && (state.automixQueue.length > 0 || state.loadedTracks[0] != null)) {
        await startAutoplaySession();
        return;
      }
      await startHere(ctx, lock, async () => {
        ctx.get().setCrossfaderCurve(0);
        setAutomixActive(ctx, true);
      });
    },
    stageAutoplayAtIndex,
    startAutoplaySession,
    mixIntoAutoplay,
    setAsNextInAutoplay: (index) => {
      const { automixQueue } = ctx.get();
      if (!Number.isInteger(index) || index < 0 || index >= automixQueue.length) return null;
      ctx.set({ autoplayCursor: index });
      return { deckLoaded: null, title: automixQueue[index]!.title };
    },
    triggerAutoplayFadeNow: () => ctx.set((s) => ({ autoplayManualFadeRequest: s.autoplayManualFadeRequest + 1 })),
  };
}
