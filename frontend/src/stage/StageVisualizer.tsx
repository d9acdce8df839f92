// The visualiser canvas: on every animation frame it sizes itself to its box in device pixels and
// draws the preset from the followed deck's beat and loudness in the given telemetry holder.
// Without WebGL2 the canvas stays empty. Page script thread (main window and stage page).
import { useEffect, useRef } from "react";
import type { LiveTelemetry } from "../store/liveTelemetry";
import { drawEnded, drawStarted } from "../waveform/drawTiming";
import { StageShaderRenderer } from "./StageShaderRenderer";

export function stageEnergy(deckVuRms: number, masterPeakL: number): number {
  return Math.min(1, deckVuRms * 2.2 + masterPeakL * 0.5);
}

export function StageVisualizer({ live, deck, preset, className, testId }: {
  live: LiveTelemetry;
  deck: number;
  preset: number;
  className?: string;
  testId?: string;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // Read by the frame loop, which outlives renders.
  const inputs = useRef({ deck, preset });
  inputs.current = { deck, preset };

  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    let renderer: StageShaderRenderer | null;
    try {
      renderer = new StageShaderRenderer(element);
    } catch (error) {
      console.warn("[Quorvane] stage visualiser off:", error instanceof Error ? error.message : error);
      return;
    }
    const started = performance.now();
    let frame = 0;
    const draw = () => {
      frame = requestAnimationFrame(draw);
      const timing = drawStarted();
      const ratio = window.devicePixelRatio || 1;
      const width = Math.floor(element.clientWidth * ratio);
      const height = Math.floor(element.clientHeight * ratio);
      if (width > 0 && height > 0 && (element.width !== width || element.height !== height)) {
        element.width = width;
        element.height = height;
      }
      const snapshot = live.current;
      const deckSnapshot = snapshot.decks[inputs.current.deck] ?? snapshot.decks[0];
      renderer!.render({
        width: element.width,
        height: element.height,
        timeSec: (performance.now() - started) / 1000,
        beatPhase: deckSnapshot?.beatPhase ?? 0,
        energy: stageEnergy(deckSnapshot?.vuRms ?? 0, snapshot.masterVuPeakL),
        crossfader: snapshot.crossfaderPos,
        preset: inputs.current.preset,
      });
      drawEnded(timing);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      renderer?.dispose();
      renderer = null;
    };
  }, [live]);

  return <canvas ref={canvas} className={className} data-testid={testId} />;
}
