// Which telemetry frames the page's script thread is handed, decided on the bridge's own thread
// (bridgeWorker.ts). The engine sends about 125 snapshots a second whether or not anything moves;
// the script thread gets a snapshot only when something it shows has changed, and never more
// than one at a time: the next waits until it has handled the last, and only the newest waits.
// So an idle page costs next to nothing, and a page that draws slowly is never behind with stale
// snapshots that would hold up the answers and events after them. Pure.

/** The name of the engine's telemetry event. */
export const TELEMETRY_EVENT = "quorvane://telemetry";

// The snapshot's sequence number (bytes 0 to 7) counts snapshots and nothing shows it; the
// engine's load (bytes 28 to 31) changes in nearly every snapshot and is a readout: alone it is
// handed on once a second, which keeps an idle page's script thread asleep (while a deck plays,
// every snapshot has news and carries the load along).
const SEQUENCE_END = 8;
const LOAD_START = 28;
const LOAD_END = 32;
export const LOAD_REFRESH_MS = 1000;

function sameBytes(a: ArrayLike<number>, b: ArrayLike<number>, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Whether `next` shows the page anything `shown` did not: any byte but the sequence number, and
 * the load only when `loadDue`.
 */
export function telemetryNews(shown: ArrayLike<number> | null, next: ArrayLike<number>, loadDue: boolean): boolean {
  if (shown === null || shown.length !== next.length) return true;
  if (!sameBytes(shown, next, SEQUENCE_END, LOAD_START) || !sameBytes(shown, next, LOAD_END, next.length)) return true;
  return loadDue && !sameBytes(shown, next, LOAD_START, LOAD_END);
}

export interface TelemetryGate {
  /** A telemetry frame as it arrived, with its snapshot bytes; answers whether anything but the load moved. */
  offer(frame: string, bytes: ArrayLike<number>): boolean;
  /** The script thread has handled the frame it was handed last. */
  handled(): void;
}

/** `hand` passes a frame to the script thread; `now` reads a clock in milliseconds. */
export function createTelemetryGate(hand: (frame: string) => void, now: () => number): TelemetryGate {
  let shown: ArrayLike<number> | null = null;
  let shownAt = -Infinity;
  let waiting: { frame: string; bytes: ArrayLike<number> } | null = null;
  let handing = false;

  function handOver(): void {
    if (handing || waiting === null) return;
    const { frame, bytes } = waiting;
    waiting = null;
    handing = true;
    shown = bytes;
    shownAt = now();
    hand(frame);
  }

  return {
    offer(frame, bytes) {
      // A waiting frame is replaced by the newer one whether or not that one has news of its own:
      // the newest state is what the page must end up showing.
      const before = shown;
      if (waiting !== null || telemetryNews(shown, bytes, now() - shownAt >= LOAD_REFRESH_MS)) waiting = { frame, bytes };
      handOver();
      // The load's own refresh is no motion: a page at rest still reads frames slowly.
      return telemetryNews(before, bytes, false);
    },
    handled() {
      handing = false;
      handOver();
    },
  };
}

const TELEMETRY_PREFIX = `{"event":${JSON.stringify(TELEMETRY_EVENT)},"payload":`;

/**
 * Sent to the program for each telemetry frame read: the program then sends the next one only
 * once the last was read, so no old frames pile up in the socket when this thread falls behind.
 */
export const TELEMETRY_ACK = '{"ack":"telemetry"}';

/**
 * How long the acknowledgement of a frame without news waits. The program sends the next frame
 * only after it, so while nothing changes the page reads four frames a second instead of the
 * engine's 125 (each costs the page's threads a wake-up whatever the gate then does with it); a
 * change made meanwhile reaches the page at most this much later. A frame with news is
 * acknowledged at once, so a playing deck moves at the engine's full rate.
 */
export const IDLE_ACK_MS = 250;

export function isTelemetryFrame(text: string): boolean {
  return text.startsWith(TELEMETRY_PREFIX);
}

/** The snapshot bytes of a telemetry event frame, or null for any other frame. */
export function telemetryFrameBytes(text: string): number[] | null {
  if (!isTelemetryFrame(text)) return null;
  try {
    const payload = (JSON.parse(text) as { payload?: unknown }).payload;
    return Array.isArray(payload) ? (payload as number[]) : null;
  } catch {
    return null;
  }
}
