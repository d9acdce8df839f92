// The newest decoded telemetry snapshot, held outside the store so that canvases can read it on
// every animation frame without re-rendering anything. The shell replaces `current` on every
// event; actions write their expected effect into it so the screen reacts before the next one.
// Page's script thread only.
import { requestFrames } from "../common/frameScheduler";
import { DeckFlags, defaultTelemetrySnapshot, type DeckSnapshot, type TelemetrySnapshot } from "../decode/telemetry";

export interface LiveTelemetry {
  current: TelemetrySnapshot;
}

export const liveTelemetry: LiveTelemetry = { current: defaultTelemetrySnapshot() };

/** The deck's record in the current snapshot (decks outside 0 to 3 get a throwaway record). */
export function liveDeck(live: LiveTelemetry, deck: number): DeckSnapshot {
  return live.current.decks[deck] ?? { ...defaultTelemetrySnapshot().decks[0]! };
}

export function isLivePlaying(live: LiveTelemetry, deck: number): boolean {
  return (liveDeck(live, deck).flags & DeckFlags.PLAYING) !== 0;
}

export function setLivePlaying(live: LiveTelemetry, deck: number, playing: boolean): void {
  const record = liveDeck(live, deck);
  record.flags = playing ? record.flags | DeckFlags.PLAYING : record.flags & ~DeckFlags.PLAYING;
  requestFrames();
}

export function setLivePlayhead(live: LiveTelemetry, deck: number, frame: number): void {
  liveDeck(live, deck).playheadFrame = frame;
  requestFrames();
}
