// The start-up overlay's bar: its width follows the percent but never shrinks below a sliver or
// runs past the track. Pure; page script thread.

export function progressBarPercent(percent: number): number {
  return Math.min(100, Math.max(4, percent));
}
