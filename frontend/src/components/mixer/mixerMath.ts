// Value texts of the mixer's knobs and the level meter's scale. Pure functions; page script thread.

/** EQ knob: "KILL" at the bottom, else the gain the engine applies, ±12 dB about the centre. */
export function eqValueText(value: number): string {
  if (value < 0.02) return "KILL";
  const db = (value - 0.5) * 24;
  const text = db.toFixed(1);
  return db >= 0 || text === "-0.0" ? `+${text.replace("-", "")}dB` : `${text}dB`;
}

/** Colour filter knob: "FLAT" near the centre, "L50" for half low-pass, "H20" for a fifth high-pass. */
export function filterValueText(value: number): string {
  if (Math.abs(value) < 0.03) return "FLAT";
  return value < 0 ? `L${Math.round(-value * 100)}` : `H${Math.round(value * 100)}`;
}

export function percentText(value: number): string {
  return `${Math.round(value * 100)}%`;
}

export const VU_SEGMENTS = 14;
export const VU_WIDTH = 16;
const VU_GAP = 1.5;

/** A linear peak as a share of the meter, −42 dBFS at the bottom and 0 dBFS at the top. */
export function vuLevel(peak: number): number {
  if (!(peak > 0.0001)) return 0;
  return Math.min(1, Math.max(0, (20 * Math.log10(peak) + 42) / 42));
}

/** The held level after one frame: a new peak at once, a fall of 4 % per frame. */
export function vuHold(level: number, previousHeld: number): number {
  return Math.max(level, previousHeld * 0.96);
}

/** How many of the 14 segments a held level lights (each segment is 3 dB). */
export function vuLitSegments(held: number): number {
  let lit = 0;
  for (let k = 0; k < VU_SEGMENTS; k++) if (held >= (k + 1) / VU_SEGMENTS - 1e-9) lit = k + 1;
  return lit;
}

export function vuSegmentColour(k: number): string {
  return k <= 8 ? "#22C55E" : k <= 11 ? "#F59E0B" : "#EF4444";
}

export interface VuSegmentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Segment k's rectangle in one of the two columns (0 left, 1 right) of a meter `height` px tall. */
export function vuSegmentRect(column: 0 | 1, k: number, height: number): VuSegmentRect {
  const segmentHeight = (height - VU_GAP * (VU_SEGMENTS + 1)) / VU_SEGMENTS;
  const c = (VU_WIDTH - 3) / 2;
  return {
    x: column === 0 ? 1 : 2 + c,
    y: height - VU_GAP - (k + 1) * (segmentHeight + VU_GAP),
    width: c - 0.5,
    height: segmentHeight,
  };
}

export const CURVE_BUTTONS = [
  { label: "SMOOTH", value: 0 },
  { label: "CLUB", value: 0.5 },
  { label: "SCRATCH", value: 1 },
] as const;

// A stored curve comes back as a 32-bit float: 0.5 may read 0.50000001.
const CURVE_MATCH = 0.005;

/** The named curve the value is (the nearest within a float's rounding), or null for any other value. */
export function namedCurve(curve: number): (typeof CURVE_BUTTONS)[number]["label"] | null {
  let best: (typeof CURVE_BUTTONS)[number] | null = null;
  for (const b of CURVE_BUTTONS) if (best === null || Math.abs(curve - b.value) < Math.abs(curve - best.value)) best = b;
  return best !== null && Math.abs(curve - best.value) <= CURVE_MATCH ? best.label : null;
}

export const SMART_XF_BUTTONS = [
  { label: "CLASSIC", value: 0, tooltip: "Standard crossfader" },
  { label: "BASS SWAP", value: 1, tooltip: "Auto Bass-Swap: swaps <250Hz low-end cleanly at center" },
  { label: "STEM BLEND", value: 2, tooltip: "Vocal-Safe Stem + Filter Blend: Bass-Swap + vocal duck + HPF tail" },
] as const;
