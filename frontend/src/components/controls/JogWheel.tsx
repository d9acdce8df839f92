// The platter: drawn by the shared frame loop whenever the deck's live telemetry moves it (rim, grooves, beat arc,
// turning marker) and touched to scratch or spin. Touch state is local; page script thread.
import { sendQuietly } from "../../store/storeContext";
import { useEffect, useRef, type PointerEvent } from "react";
import { backendApi } from "../../backend/pageBackend";
import { DeckFlags } from "../../decode/telemetry";
import { liveDeck, liveTelemetry } from "../../store/liveTelemetry";
import { addPainter, lastDrawn, requestFrames } from "../../common/frameScheduler";
import { jogDelta, jogVelocity } from "./controlMath";

export interface JogWheelProps {
  deckIndex: number;
  accentColor: string;
  sizePx?: number;
}

export function drawJog(ctx: CanvasRenderingContext2D, side: number, deck: { flags: number; beatPhase: number; platterAngleRad: number }, accent: string): void {
  const c = side / 2;
  const R = c - 4;
  ctx.clearRect(0, 0, side, side);
  const playing = (deck.flags & DeckFlags.PLAYING) !== 0;
  ctx.beginPath();
  ctx.arc(c, c, R, 0, Math.PI * 2);
  ctx.fillStyle = "#0A0A16";
  ctx.fill();
  ctx.lineWidth = 3;
  ctx.strokeStyle = playing ? accent : "#262645";
  ctx.stroke();

  ctx.lineWidth = 1;
  ctx.strokeStyle = "rgba(148, 163, 184, 0.12)";
  for (let r = 0.44 * R; r < 0.88 * R; r += 6) {
    ctx.beginPath();
    ctx.arc(c, c, r, 0, Math.PI * 2);
    ctx.stroke();
  }

  const phase = Math.min(1, Math.max(0, deck.beatPhase || 0));
  if (phase > 0) {
    ctx.beginPath();
    ctx.arc(c, c, 0.91 * R, -Math.PI / 2, -Math.PI / 2 + phase * Math.PI * 2);
    ctx.lineWidth = 3;
    ctx.strokeStyle = (deck.flags & DeckFlags.SLIP_ACTIVE) !== 0 ? "#F43F5E" : accent;
    ctx.stroke();
  }

  ctx.save();
  ctx.translate(c, c);
  ctx.rotate(deck.platterAngleRad || 0);
  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(-2.5, -0.84 * R, 5, 0.84 * R - 0.36 * R);
  ctx.beginPath();
  ctx.arc(0, 0, 0.34 * R, 0, Math.PI * 2);
  ctx.fillStyle = "#181830";
  ctx.fill();
  ctx.lineWidth = 2;
  ctx.strokeStyle = accent;
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(0, 0, 5, 0, Math.PI * 2);
  ctx.fillStyle = "#FFFFFF";
  ctx.fill();
  ctx.restore();
}

export function JogWheel({ deckIndex, accentColor, sizePx = 152 }: JogWheelProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const touch = useRef<{ angle: number } | null>(null);

  useEffect(() => {
    const element = canvas.current;
    const ctx = element?.getContext("2d");
    if (!element || !ctx) return;
    const drawn = lastDrawn();
    return addPainter(() => {
      const deck = liveDeck(liveTelemetry, deckIndex);
      if (drawn.changed(deck.flags & (DeckFlags.PLAYING | DeckFlags.SLIP_ACTIVE), deck.beatPhase, deck.platterAngleRad)) {
        drawJog(ctx, sizePx, deck, accentColor);
      }
      return false;
    }, element);
  }, [deckIndex, accentColor, sizePx]);

  const angleOf = (event: PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return Math.atan2(event.clientY - (box.top + box.height / 2), event.clientX - (box.left + box.width / 2));
  };
  const release = () => {
    if (touch.current === null) return;
    touch.current = null;
    sendQuietly(backendApi.setDeckParam(deckIndex, "JogTouchActive", 0));
    sendQuietly(backendApi.setDeckParam(deckIndex, "JogVelocity", 0));
  };

  return (
    <canvas
      ref={canvas}
      width={sizePx}
      height={sizePx}
      style={{ width: sizePx, height: sizePx }}
      className="touch-none cursor-grab shrink-0"
      title="Motorized Jog Wheel (Drag to scratch / spin)"
      aria-label={`Jog wheel deck ${"ABCD"[deckIndex] ?? ""}`}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture?.(event.pointerId);
        touch.current = { angle: angleOf(event) };
        sendQuietly(backendApi.setDeckParam(deckIndex, "JogTouchActive", 1));
        sendQuietly(backendApi.setDeckParam(deckIndex, "JogVelocity", 0));
      }}
      onPointerMove={(event) => {
        const state = touch.current;
        if (state === null) return;
        const angle = angleOf(event);
        const delta = jogDelta(state.angle, angle);
        state.angle = angle;
        sendQuietly(backendApi.setDeckParam(deckIndex, "JogVelocity", jogVelocity(delta)));
        liveDeck(liveTelemetry, deckIndex).platterAngleRad += delta;
        requestFrames();
      }}
      // A cancelled or stolen pointer ends the touch too: the platter must never stay held.
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
    />
  );
}
