// How a page takes up autoplay that another page drove (a reload, a closed tab, an open tab whose
// turn came): from what that page kept and what the program says now. Pure; page's script thread.
import type { AutoplayFade, AutoplayPendingLoad } from "../store/appStoreTypes";

export interface TakeUpInput {
  fade: AutoplayFade | null;
  pendingLoad: AutoplayPendingLoad | null;
  deckTrackIds: readonly (number | null)[];
  /** What the program says now, after the page has read the decks' truth. */
  program: {
    automixOn: boolean;
    playing: readonly [boolean, boolean];
    trackIds: readonly [number | null, number | null];
    crossfaderPos: number;
  };
  nowMs: number;
}

export interface TakeUp {
  /** False when the program says autoplay is off: what was kept is from an earlier run, or was stopped. */
  running: boolean;
  /** The fade to carry on, from where the crossfader stands to the side it was going, by when it would have ended. */
  fade: AutoplayFade | null;
  /** A load the driving page began and the program does not show as done: it is made again. */
  reload: AutoplayPendingLoad | null;
  deckTrackIds: (number | null)[];
}

export function takeUpPlan({ fade, pendingLoad, deckTrackIds, program, nowMs }: TakeUpInput): TakeUp {
  const ids = [...deckTrackIds];
  if (!program.automixOn) return { running: false, fade: null, reload: null, deckTrackIds: ids };

  // The incoming deck plays: the fade goes on without a jump of the crossfader. It does not play
  // (its start never reached the program, or the DJ stopped it): there is no fade to carry on,
  // and the deck on air fades again when its time comes.
  let carried: AutoplayFade | null = null;
  if (fade !== null && program.playing[fade.to]) {
    const leftMs = Math.max(0, fade.startedAtMs + fade.durationMs - nowMs);
    carried = { ...fade, startPos: program.crossfaderPos, startedAtMs: nowMs, durationMs: leftMs };
  }

  // The cursor moved past the song when its load began: a load that did not land is made again,
  // or the song would be skipped.
  let reload: AutoplayPendingLoad | null = null;
  if (pendingLoad !== null) {
    if (program.trackIds[pendingLoad.deck] === pendingLoad.trackId) ids[pendingLoad.deck] = pendingLoad.trackId;
    else reload = pendingLoad;
  }
  return { running: true, fade: carried, reload, deckTrackIds: ids };
}
