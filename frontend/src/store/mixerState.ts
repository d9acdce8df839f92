// The mixer's and decks' settings as the store mirrors them: the per-deck control record and the
// FX unit records with their defaults, and the engine parameter each one is sent as. Pure data;
// page's script thread.

export type PadMode = "hotcue" | "loop" | "roll" | "sampler" | (string & {});

export interface DeckControls {
  trim: number;
  eqHigh: number;
  eqMid: number;
  eqLow: number;
  filter: number;
  fader: number;
  modernEq: boolean;
  pflCue: boolean;
  xfAssign: number;
  pitchSlider: number;
  pitchRange: number;
  keyLock: boolean;
  keyShift: number;
  slipMode: boolean;
  quantize: boolean;
  padMode: PadMode;
  /** Stem order: vocal, instrumental, bass, kick, hi-hat. */
  stemGains: number[];
  stemMutes: boolean[];
}

export function defaultDeckControls(deck: number): DeckControls {
  return {
    trim: 0.5,
    eqHigh: 0.5,
    eqMid: 0.5,
    eqLow: 0.5,
    filter: 0,
    fader: 1,
    modernEq: false,
    pflCue: deck === 1,
    xfAssign: deck % 2 === 0 ? 0 : 2,
    pitchSlider: 0,
    pitchRange: 0.08,
    keyLock: true,
    keyShift: 0,
    slipMode: false,
    quantize: true,
    padMode: "hotcue",
    stemGains: [1, 1, 1, 1, 1],
    stemMutes: [false, false, false, false, false],
  };
}

/** The `DeckParam` each control is sent as; controls missing here are kept by the page only. */
export const DECK_CONTROL_PARAMS: Partial<Record<keyof DeckControls, string>> = {
  trim: "TrimGainNorm",
  eqHigh: "EqHigh",
  eqMid: "EqMid",
  eqLow: "EqLow",
  filter: "ColorFilter",
  fader: "ChannelFader",
  modernEq: "EqMode",
  pflCue: "PflCueEnabled",
  xfAssign: "CrossfaderAssign",
  pitchSlider: "PitchSlider",
  pitchRange: "PitchRangePct",
  keyLock: "KeyLockEnabled",
  keyShift: "KeyShiftSemitones",
  slipMode: "SlipMode",
  quantize: "QuantizeEnabled",
};

export interface FxSlot {
  enabled: boolean;
  /** The FX slot type number, 1 to 8. */
  fxType: number;
  param: number;
}

export interface FxUnit {
  enabled: boolean;
  wetDry: number;
  beatDiv: number;
  /** One bit per deck. */
  deckMask: number;
  slots: FxSlot[];
}

export function defaultFxUnits(): FxUnit[] {
  const slot = (enabled: boolean, fxType: number, param: number): FxSlot => ({ enabled, fxType, param });
  return [
    { enabled: false, wetDry: 0.45, beatDiv: 0.5, deckMask: 1, slots: [slot(true, 1, 0.55), slot(false, 2, 0.45), slot(false, 3, 0.35)] },
    { enabled: false, wetDry: 0.45, beatDiv: 0.5, deckMask: 2, slots: [slot(true, 7, 0.5), slot(false, 5, 0.4), slot(false, 6, 0.35)] },
  ];
}

/** A switch travels as 1 or 0, any other value unchanged. */
export function paramValue(value: boolean | number): number {
  return typeof value === "boolean" ? (value ? 1 : 0) : value;
}

/** The `FxParam` writes for a unit change: the keys present in `patch`, values from the merged unit. */
export function fxParamWrites(patch: Partial<FxUnit>, unit: FxUnit): [string, number][] {
  const writes: [string, number][] = [];
  if ("enabled" in patch) writes.push(["Enabled", paramValue(unit.enabled)]);
  if ("wetDry" in patch) writes.push(["WetDry", unit.wetDry]);
  if ("beatDiv" in patch) writes.push(["BeatDivision", unit.beatDiv]);
  if ("deckMask" in patch) writes.push(["DeckAssignMask", unit.deckMask]);
  if ("slots" in patch) {
    unit.slots.slice(0, 3).forEach((slot, i) => {
      writes.push([`Slot${i + 1}Enabled`, paramValue(slot.enabled)]);
      writes.push([`Slot${i + 1}Type`, slot.fxType]);
      writes.push([`Slot${i + 1}Param`, slot.param]);
    });
  }
  return writes;
}
