// A 14-segment stereo peak meter on its own canvas, redrawn every animation frame from live
// telemetry (never through the store), holding peaks with a 4 % fall per frame. Page script thread.
import { useEffect, useRef } from "react";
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
    const ctx = canvas.current?.getContext("2d");
    if (!ctx) return;
    // The held levels start at 0 with each meter (and each deck it follows).
    let left = 0;
    let right = 0;
    let handle = 0;
    const draw = () => {
      const snapshot = liveTelemetry.current;
      const deck = deckIndex === undefined ? null : snapshot.decks[deckIndex];
      left = vuHold(vuLevel(deck ? deck.vuPeakLeft : snapshot.masterVuPeakL), left);
      right = vuHold(vuLevel(deck ? deck.vuPeakRight : snapshot.masterVuPeakR), right);
      drawVu(ctx, heightPx, left, right);
      handle = requestAnimationFrame(draw);
    };
    handle = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(handle);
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
