// The arithmetic of the generic controls (knob drag, fader position, jog touch), kept apart from
// the components so the rules can be read and tested in tables. Page script thread only.

/** Per-pixel share of a knob's range while dragging; Shift gives the fine step. */
export const KNOB_STEP_PER_PX = 0.0067;
export const KNOB_FINE_STEP_PER_PX = 0.0012;
/** Within this distance of neutral an unshifted drag lands exactly on neutral. */
export const KNOB_SNAP = 0.022;

export interface KnobRange {
  min: number;
  max: number;
  neutral: number;
}

export function knobRange(bipolar: boolean): KnobRange {
  return bipolar ? { min: -1, max: 1, neutral: 0 } : { min: 0, max: 1, neutral: 0.5 };
}

/** The value a knob shows after a vertical drag of (startY − currentY) pixels (upwards raises it). */
export function knobDragValue(startValue: number, startY: number, currentY: number, fine: boolean, bipolar: boolean): number {
  const range = knobRange(bipolar);
  const step = fine ? KNOB_FINE_STEP_PER_PX : KNOB_STEP_PER_PX;
  const raw = startValue + (startY - currentY) * step * (range.max - range.min);
  const clamped = Math.min(range.max, Math.max(range.min, raw));
  if (!fine && Math.abs(clamped - range.neutral) < KNOB_SNAP) return range.neutral;
  return clamped;
}

/** Keyboard steps of knobs and faders, as shares of their range. */
export const SLIDER_FINE_STEP = 0.01;
export const SLIDER_COARSE_STEP = 0.1;

/**
 * The value after a key press on a knob or fader, by the slider keyboard pattern: the arrows move
 * by a fine step (up and right raise it), Page Up and Page Down by a coarse one, Home and End go to
 * the ends; null for any other key.
 */
export function sliderKeyValue(key: string, value: number, min: number, max: number): number | null {
  const span = max - min;
  const steps: Record<string, number> = {
    ArrowUp: SLIDER_FINE_STEP,
    ArrowRight: SLIDER_FINE_STEP,
    ArrowDown: -SLIDER_FINE_STEP,
    ArrowLeft: -SLIDER_FINE_STEP,
    PageUp: SLIDER_COARSE_STEP,
    PageDown: -SLIDER_COARSE_STEP,
  };
  if (key === "Home") return min;
  if (key === "End") return max;
  const step = steps[key];
  if (step === undefined) return null;
  // Rounded so that steps add up to the values they name (0.5 + 0.01 × 10 is 0.6, not 0.60000001).
  const next = Math.round((value + step * span) * 1e6) / 1e6;
  return Math.min(max, Math.max(min, next));
}

/** The knob's angle in degrees, 0 pointing up, −135 at the bottom of its range and +135 at the top. */
export function knobAngleDeg(value: number, bipolar: boolean): number {
  const share = bipolar ? (value + 1) / 2 : value;
  return -135 + Math.min(1, Math.max(0, share)) * 270;
}

/** SVG path of an arc of radius r about (22, 22) from angle a0 to a1 (degrees, 0 up, clockwise). */
export function arcPath(r: number, a0: number, a1: number): string {
  const from = Math.min(a0, a1);
  const to = Math.max(a0, a1);
  const point = (deg: number) => {
    const rad = (deg * Math.PI) / 180;
    return `${(22 + r * Math.sin(rad)).toFixed(3)} ${(22 - r * Math.cos(rad)).toFixed(3)}`;
  };
  const large = to - from > 180 ? 1 : 0;
  return `M ${point(from)} A ${r} ${r} 0 ${large} 1 ${point(to)}`;
}

export interface FaderGeometry {
  min: number;
  max: number;
  orientation: "vertical" | "horizontal";
  inverted: boolean;
}

/** The fader's value for a pointer at (x, y) over a track whose box is given. */
export function faderValueAt(
  geometry: FaderGeometry,
  box: { left: number; top: number; width: number; height: number },
  x: number,
  y: number,
): number {
  let r: number;
  if (geometry.orientation === "horizontal") {
    r = box.width > 0 ? (x - box.left) / box.width : 0;
  } else {
    r = box.height > 0 ? 1 - (y - box.top) / box.height : 0;
    if (geometry.inverted) r = 1 - r;
  }
  r = Math.min(1, Math.max(0, r));
  const span = geometry.max - geometry.min;
  const value = geometry.min + r * span;
  // A range through zero gets a detent at zero: a hand cannot find exactly 0 otherwise.
  if (geometry.min < 0 && geometry.max > 0 && Math.abs(value) < 0.025 * span) return 0;
  return value;
}

/** Where the handle sits along the track, 0…1 from the end the value grows from. */
export function faderFraction(value: number, min: number, max: number): number {
  if (max === min) return 0;
  return Math.min(1, Math.max(0, (value - min) / (max - min)));
}

/** The smallest turn from one pointer angle to the next, in −π…π (crossing ±π is a small step). */
export function jogDelta(previousRad: number, nextRad: number): number {
  let delta = nextRad - previousRad;
  while (delta > Math.PI) delta -= 2 * Math.PI;
  while (delta < -Math.PI) delta += 2 * Math.PI;
  return delta;
}

/** The platter speed sent for one pointer step: per event, not per second. */
export function jogVelocity(deltaRad: number): number {
  return Math.min(6, Math.max(-6, deltaRad * 28));
}
