// One animation-frame loop for the canvases drawn from live telemetry (waveform lanes and strips,
// jog wheels, meters), running only while something may have changed: a telemetry snapshot that
// differs, an action's write into the live snapshot, a canvas resized, a painter added, or a
// painter still animating (a meter's falling peak). Each painter draws only when what it shows
// differs from its last frame, so an idle page draws nothing and costs next to no time. Page
// script thread.

/** Draws if needed; answers true to be called again next frame even without news. */
export type Painter = () => boolean;

const painters = new Set<Painter>();
let handle = 0;
const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => requestFrames());

function tick(): void {
  handle = 0;
  let again = false;
  for (const painter of painters) if (painter()) again = true;
  if (again) requestFrames();
}

/** Asks every painter to look again at the next frame (one frame however often it is asked). */
export function requestFrames(): void {
  if (handle === 0 && painters.size > 0) handle = requestAnimationFrame(tick);
}

/** Adds a painter, drawn at the next frame and whenever its element changes size; answers its removal. */
export function addPainter(painter: Painter, element: Element): () => void {
  painters.add(painter);
  resizes?.observe(element);
  requestFrames();
  return () => {
    painters.delete(painter);
    resizes?.unobserve(element);
    if (painters.size === 0 && handle !== 0) {
      cancelAnimationFrame(handle);
      handle = 0;
    }
  };
}

/**
 * A painter's memory of what it last drew: `changed` answers whether any of the given values
 * differs from the last call's (always true on the first call or after `forget`).
 */
export function lastDrawn(): { changed(...values: number[]): boolean; forget(): void } {
  let last: number[] | null = null;
  return {
    changed(...values) {
      if (last !== null && last.length === values.length && values.every((value, i) => Object.is(value, last![i]))) return false;
      last = values;
      return true;
    },
    forget() {
      last = null;
    },
  };
}
