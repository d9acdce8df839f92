// A 14-segment stereo peak meter on its own canvas, drawn by the shared frame loop from live
// telemetry (never through the store) when its lit segments change, holding peaks with a 4 % fall
// per frame. Page script thread.
import { useEffect, useRef } from "react";
import { addPainter, lastDrawn } from "../../common/frameScheduler";
import { liveTelemetry } from "../../store/liveTelemetry";
import { VU_SEGMENTS, VU_WIDTH, vuHold, vuLevel, vuLitSegments, vuSegmentColour, vuSegmentRect } from "./mixerMath";

export interface VuMeterProps {
  /** Without a deck the meter shows the master. */
  deckIndex?: number;
  heightPx?: number;
}

export function drawVu(ctx: CanvasRenderingContext2D, height: number, heldLeft: number, heldRight: number): void {
  ctx.fillStyle = "#0A0A16";
  ctx.fillRect(0, 0, VU_WIDTH, height);
  const lit: [number, number] = [vuLitSegments(heldLeft), vuLitSegments(heldRight)];
  for (const column of [0, 1] as const) {
    for (let k = 0; k < VU_SEGMENTS; k++) {
      const r = vuSegmentRect(column, k, height);
      ctx.fillStyle = k < lit[column] ? vuSegmentColour(k) : "#1E1E38";
      ctx.fillRect(r.x, r.y, r.width, r.height);
    }
  }
}

export function VuMeter({ deckIndex, heightPx = 110 }: VuMeterProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    const ctx = element?.getContext("2d");
    if (!element || !ctx) return;
    // The held levels start at 0 with each meter (and each deck it follows).
    let left = 0;
    let right = 0;
    const drawn = lastDrawn();
    return addPainter(() => {
      const snapshot = liveTelemetry.current;
      const deck = deckIndex === undefined ? null : snapshot.decks[deckIndex];
      const levelLeft = vuLevel(deck ? deck.vuPeakLeft : snapshot.masterVuPeakL);
      const levelRight = vuLevel(deck ? deck.vuPeakRight : snapshot.masterVuPeakR);
      left = vuHold(levelLeft, left);
      right = vuHold(levelRight, right);
      const litLeft = vuLitSegments(left);
      const litRight = vuLitSegments(right);
      if (drawn.changed(litLeft, litRight)) drawVu(ctx, heightPx, left, right);
      // A held peak still falling asks for frames until it shows what the level shows.
      return litLeft !== vuLitSegments(levelLeft) || litRight !== vuLitSegments(levelRight);
    }, element);
  }, [deckIndex, heightPx]);
  return (
    <canvas
      ref={canvas}
      width={VU_WIDTH}
      height={heightPx}
      style={{ width: VU_WIDTH, height: heightPx }}
      className="shrink-0 rounded-sm"
      data-testid={deckIndex === undefined ? "vu-master" : `vu-${deckIndex}`}
    />
  );
}
