// What the audience hears of a deck: its gain through its crossfader side (A, thru or B) and its
// channel fader, and whether a playing deck reaches the master at all. The stage follows the
// loudest deck, autoplay names the song on air, and a button that would replace a deck asks first
// while it is heard. Pure, over the mixer as the program has it; page's script thread.
import type { DeckControls } from "./mixerState";

export type DeckMix = Partial<Pick<DeckControls, "xfAssign" | "fader">>;

/** The deck's gain through its crossfader side and its channel fader, 0 to 1. */
export function channelGain(deck: number, controls: DeckMix | undefined, crossfader: number): number {
  const assign = controls?.xfAssign ?? (deck % 2 === 0 ? 0 : 2);
  const fader = controls?.fader ?? 1;
  let side: number;
  if (assign === 1) side = 1;
  else if (assign === 0) side = crossfader <= 0 ? 1 : Math.max(0, 1 - crossfader);
  else side = crossfader >= 0 ? 1 : Math.max(0, 1 + crossfader);
  return side * Math.max(0, fader);
}

export interface MasterMix {
  playing: boolean;
  controls: DeckMix | undefined;
  crossfaderPos: number;
  masterVolume: number;
}

/** A playing deck whose channel and the master both let it through: the audience hears it. */
export function audibleOnMaster(deck: number, mix: MasterMix): boolean {
  return mix.playing && mix.masterVolume > 0 && channelGain(deck, mix.controls, mix.crossfaderPos) > 0;
}
