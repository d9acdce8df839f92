// Whether a press that would cut the song the audience hears must ask first. The page's snapshot
// answers at once, so a question opens before the next key; where it shows no deck on air it may
// be a moment behind the program (the page's thread was busy when a deck started, here or in
// another tab), so the program is asked before anything is cut. Page's script thread.
import type { BackendApi } from "../backend/backendApi";
import type { AppStateFields } from "./appStoreTypes";
import { audibleOnMaster } from "./audible";
import { isLivePlaying, type LiveTelemetry } from "./liveTelemetry";

export type MixFields = Pick<AppStateFields, "deckControls" | "crossfaderPos" | "masterVolume">;

/** The first of `decks` the audience hears, playing as `playing` says; null when none. */
export function firstOnAir(decks: readonly number[], playing: (deck: number) => boolean, mix: MixFields): number | null {
  for (const deck of decks) {
    const heard = audibleOnMaster(deck, { playing: playing(deck), controls: mix.deckControls[deck], crossfaderPos: mix.crossfaderPos, masterVolume: mix.masterVolume });
    if (heard) return deck;
  }
  return null;
}

/**
 * Calls `ask` with the first of `decks` on air, or `go` when none is: at once where the snapshot
 * shows one, else once the program has said whether its decks play. A program that cannot answer
 * leaves the snapshot's word standing.
 */
export function askWhileOnAir(
  decks: readonly number[],
  deps: { mix: () => MixFields; live: LiveTelemetry; api: Pick<BackendApi, "getDeckStates"> },
  ask: (deck: number) => void,
  go: () => void,
): void {
  const shown = firstOnAir(decks, (deck) => isLivePlaying(deps.live, deck), deps.mix());
  if (shown !== null) return ask(shown);
  deps.api.getDeckStates().then(
    (states) => {
      const deck = firstOnAir(decks, (d) => states[d]?.playing === true, deps.mix());
      if (deck === null) go();
      else ask(deck);
    },
    () => go(),
  );
}
