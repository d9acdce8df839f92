// Names and texts of the FX ribbon and the sampler pads, and the rule that a unit's first change
// sends its whole state. Page script thread.
import type { FxSlot, FxUnit } from "../../store/mixerState";

/** Slot type p + 1 is the name at position p; 0 is no effect. */
export const FX_NAMES = ["Beat Echo", "Hall Reverb", "Flanger", "Phaser", "Trans Gate", "Bitcrusher", "Dub Tape", "Spiral"] as const;
export const BEAT_DIVISIONS = [0.25, 0.5, 0.75, 1, 2, 4] as const;
export const SAMPLER_LABELS = [
  "808 KICK", "SNARE", "HI-HAT", "CLAP", "AIRHORN", "RISER", "CRASH", "VOX HEY",
  "VOX DROP", "VOX YEAH", "CONGA", "SUB DROP", "LASER", "DUB SIREN", "RIMSHOT", "CHORD",
] as const;

export function fxName(fxType: number): string {
  return FX_NAMES[fxType - 1] ?? "None";
}

export function fxChipText(unitIndex: number, unit: FxUnit): string {
  return `FX${unitIndex + 1}: ${fxName(unit.slots[0]?.fxType ?? 0)} (${unit.beatDiv}B)`;
}

export function beatDivisionLabel(beats: number): string {
  return `${beats} Beat${beats === 1 ? "" : "s"}`;
}

export function replaceSlot(slots: readonly FxSlot[], index: number, change: Partial<FxSlot>): FxSlot[] {
  return slots.map((slot, i) => (i === index ? { ...slot, ...change } : slot));
}

/**
 * The patch to hand the store for a change of one unit. The page's FX defaults differ from the
 * engine's (its first slots are on, unit 2 has other types), so the first change of a unit carries
 * every field: from then on the engine plays what the ribbon shows. Later changes send only
 * what changed.
 */
export function fxPatch(sentWhole: boolean[], unitIndex: number, unit: FxUnit, change: Partial<FxUnit>): Partial<FxUnit> {
  if (sentWhole[unitIndex]) return change;
  sentWhole[unitIndex] = true;
  return { enabled: unit.enabled, wetDry: unit.wetDry, beatDiv: unit.beatDiv, deckMask: unit.deckMask, slots: unit.slots, ...change };
}
