// What the stems studio's controls do: change a deck's stem mutes or gains in the store and send
// the matching deck parameters (the store keeps these two lists without sending). Page script
// thread; sends are not awaited and their failures are not shown.
import { backendApi } from "../backend/pageBackend";
import { STEMS } from "../components/deck/deckMath";
import { appStore } from "../store/appStore";
import { sendQuietly } from "../store/storeContext";
import { allAudible, unityGains } from "./stemMixing";

export function currentMutes(deck: number): boolean[] {
  return [...(appStore.getState().deckControls[deck]?.stemMutes ?? allAudible())];
}

export function currentGains(deck: number): number[] {
  return [...(appStore.getState().deckControls[deck]?.stemGains ?? unityGains())];
}

/** All five mutes, 1 for muted, in stem order. */
export function setStemMutes(deck: number, mutes: readonly boolean[]): void {
  appStore.getState().setDeckControl(deck, "stemMutes", [...mutes]);
  STEMS.forEach((stem, i) => sendQuietly(backendApi.setDeckParam(deck, stem.muteParam, mutes[i] ? 1 : 0)));
}

/** All five gains, in stem order. */
export function setStemGains(deck: number, gains: readonly number[]): void {
  appStore.getState().setDeckControl(deck, "stemGains", [...gains]);
  STEMS.forEach((stem, i) => sendQuietly(backendApi.setDeckParam(deck, stem.gainParam, gains[i] ?? 1)));
}

/** One stem's gain fader: only that stem's parameter travels. */
export function setStemGain(deck: number, stem: number, gain: number): void {
  const gains = currentGains(deck);
  gains[stem] = gain;
  appStore.getState().setDeckControl(deck, "stemGains", gains);
  sendQuietly(backendApi.setDeckParam(deck, STEMS[stem]!.gainParam, gain));
}

/** Every stem audible at unity gain: the mutes first, then the gains. */
export function resetStemDeck(deck: number): void {
  setStemMutes(deck, allAudible());
  setStemGains(deck, unityGains());
}
