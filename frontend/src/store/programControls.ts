// The store's mirror of the mixer, the decks' controls and the FX units, as the program's
// parameters have them: what a page that connects late, or that another page, a controller or a
// script changed things under, shows in place of its own idea. Only what differs is answered, so
// an unchanged program costs no render. Pure; page's script thread.
import type { ProgramParams } from "../backend/records";
import { STEMS } from "../components/deck/deckMath";
import type { AppStateFields } from "./appStoreTypes";
import { DECK_CONTROL_PARAMS, type DeckControls, type FxSlot, type FxUnit } from "./mixerState";

export type MirroredFields = Pick<
  AppStateFields,
  | "crossfaderPos"
  | "crossfaderCurve"
  | "smartCrossfaderMode"
  | "masterVolume"
  | "boothVolume"
  | "headphoneMix"
  | "headphoneVolume"
  | "splitCue"
  | "boothLock"
  | "programAutomixActive"
  | "deckControls"
  | "fxUnits"
>;

/** Global fields and the parameter each mirrors; the switches are on at 0.5 or more. */
const GLOBAL_NUMBERS = {
  crossfaderPos: "CrossfaderPos",
  crossfaderCurve: "CrossfaderCurve",
  masterVolume: "MasterVolume",
  boothVolume: "BoothVolume",
  headphoneMix: "HeadphoneMix",
  headphoneVolume: "HeadphoneVolume",
} as const;
const GLOBAL_SWITCHES = { splitCue: "SplitCueEnabled", boothLock: "BoothLockEnabled", programAutomixActive: "AutomixActive" } as const;

/** Values that count in whole steps: a crossfader side, semitones, a mode, an FX type, a mask. */
const WHOLE_DECK_CONTROLS: ReadonlySet<keyof DeckControls> = new Set(["xfAssign", "keyShift"]);

const isOn = (value: number) => value >= 0.5;

/** The page's value for the program's: itself when the program agrees (at the engine's 32-bit width). */
function sameNumber(page: number, program: number): boolean {
  return Math.fround(page) === Math.fround(program);
}

function readNumber(current: number, program: number | undefined, whole = false): number {
  if (program === undefined) return current;
  const value = whole ? Math.round(program) : program;
  return sameNumber(current, value) ? current : value;
}

function readSwitch(current: boolean, program: number | undefined): boolean {
  return program === undefined ? current : isOn(program);
}

/** A list of values mapped one by one, the current list itself when none changed. */
function readList<T>(current: readonly T[], read: (value: T, index: number) => T): T[] | readonly T[] {
  const next = current.map(read);
  return next.every((value, index) => value === current[index]) ? current : next;
}

function deckControlsFrom(current: DeckControls, params: Record<string, number> | undefined): DeckControls {
  if (params === undefined) return current;
  const next: DeckControls = { ...current };
  let changed = false;
  for (const [key, param] of Object.entries(DECK_CONTROL_PARAMS) as [keyof DeckControls, string][]) {
    const value = current[key];
    const read =
      typeof value === "boolean"
        ? readSwitch(value, params[param])
        : typeof value === "number"
          ? readNumber(value, params[param], WHOLE_DECK_CONTROLS.has(key))
          : value;
    if (read !== value) {
      (next as unknown as Record<string, unknown>)[key] = read;
      changed = true;
    }
  }
  const stemMutes = readList(current.stemMutes, (mute, i) => readSwitch(mute, params[STEMS[i]!.muteParam]));
  const stemGains = readList(current.stemGains, (gain, i) => readNumber(gain, params[STEMS[i]!.gainParam]));
  if (stemMutes !== current.stemMutes || stemGains !== current.stemGains) {
    next.stemMutes = [...stemMutes];
    next.stemGains = [...stemGains];
    changed = true;
  }
  return changed ? next : current;
}

function fxUnitFrom(current: FxUnit, params: Record<string, number> | undefined): FxUnit {
  if (params === undefined) return current;
  const slots = readList(current.slots, (slot, i): FxSlot => {
    const n = i + 1;
    const enabled = readSwitch(slot.enabled, params[`Slot${n}Enabled`]);
    const fxType = readNumber(slot.fxType, params[`Slot${n}Type`], true);
    const param = readNumber(slot.param, params[`Slot${n}Param`]);
    return enabled === slot.enabled && fxType === slot.fxType && param === slot.param ? slot : { enabled, fxType, param };
  });
  const next: FxUnit = {
    enabled: readSwitch(current.enabled, params.Enabled),
    wetDry: readNumber(current.wetDry, params.WetDry),
    beatDiv: readNumber(current.beatDiv, params.BeatDivision),
    deckMask: readNumber(current.deckMask, params.DeckAssignMask, true),
    slots: [...slots],
  };
  const same =
    next.enabled === current.enabled &&
    next.wetDry === current.wetDry &&
    next.beatDiv === current.beatDiv &&
    next.deckMask === current.deckMask &&
    slots === current.slots;
  return same ? current : next;
}

/**
 * The store fields whose value the program's parameters change, or null when the page already
 * shows them all. Parameters missing from `params` (left out as not finite, or as written by this
 * page since the read) keep the page's value.
 */
export function controlsFromParams(params: ProgramParams, state: MirroredFields): Partial<MirroredFields> | null {
  const update: Partial<MirroredFields> = {};
  for (const [field, param] of Object.entries(GLOBAL_NUMBERS) as [keyof typeof GLOBAL_NUMBERS, string][]) {
    const read = readNumber(state[field], params.global[param]);
    if (read !== state[field]) update[field] = read;
  }
  for (const [field, param] of Object.entries(GLOBAL_SWITCHES) as [keyof typeof GLOBAL_SWITCHES, string][]) {
    const read = readSwitch(state[field], params.global[param]);
    if (read !== state[field]) update[field] = read;
  }
  const mode = readNumber(state.smartCrossfaderMode, params.global.CrossfaderFusionEnabled, true);
  if (mode !== state.smartCrossfaderMode) update.smartCrossfaderMode = mode;
  const deckControls = readList(state.deckControls, (controls, deck) => deckControlsFrom(controls, params.decks[deck]));
  if (deckControls !== state.deckControls) update.deckControls = [...deckControls];
  const fxUnits = readList(state.fxUnits, (unit, index) => fxUnitFrom(unit, params.fx[index]));
  if (fxUnits !== state.fxUnits) update.fxUnits = [...fxUnits];
  return Object.keys(update).length > 0 ? update : null;
}
