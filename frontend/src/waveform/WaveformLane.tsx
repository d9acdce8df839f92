// One deck's full-width lane: the detail waveform on WebGL2 with a 2-D overlay above it. Without
// WebGL2 (or a 4096-texel texture) the overlay alone carries on. Page script thread; drawn by the
// shared frame loop from live telemetry, not from the store, and only when what it shows changed.
import { sendQuietly } from "../store/storeContext";
import { useEffect, useRef } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import type { LrcLine } from "../decode/lrc";
import { DETAIL_BINS_PER_SECOND, type ParsedWaveform } from "../decode/waveform";
import { appStore } from "../store/appStore";
import { liveDeck, liveTelemetry, setLivePlayhead } from "../store/liveTelemetry";
import { addPainter, lastDrawn, requestFrames } from "../common/frameScheduler";
import { drawLaneOverlay } from "./drawLaneOverlay";
import { drawEnded, drawStarted } from "./drawTiming";
import { WaveformGlRenderer } from "./WaveformGlRenderer";
import { bandGains, laneSeekTarget, laneSpanFrames, sampleRateOf } from "./waveformMath";

export interface WaveformLaneProps {
  deckIndex: number;
  heightPx: number;
  zoomSec: number;
  track: TrackRecord | null;
  waveform: ParsedWaveform | null;
  lyrics: LrcLine[];
}

export function WaveformLane({ deckIndex, heightPx, zoomSec, track, waveform, lyrics }: WaveformLaneProps) {
  const box = useRef<HTMLDivElement>(null);
  const glCanvas = useRef<HTMLCanvasElement>(null);
  const overlay = useRef<HTMLCanvasElement>(null);
  const renderer = useRef<WaveformGlRenderer | null>(null);
  const firstWaveform = useRef(waveform);

  // The renderer lives as long as the lane; a failure leaves it null and the overlay alone.
  useEffect(() => {
    const canvas = glCanvas.current;
    if (!canvas) return;
    try {
      renderer.current = new WaveformGlRenderer(canvas);
      renderer.current.uploadWaveform(firstWaveform.current);
    } catch (error) {
      renderer.current = null;
      canvas.dataset.glError = error instanceof Error ? error.message : String(error);
    }
    return () => {
      renderer.current?.dispose();
      renderer.current = null;
    };
  }, []);

  useEffect(() => {
    renderer.current?.uploadWaveform(waveform);
  }, [waveform]);

  useEffect(() => {
    const element = box.current;
    const gl = glCanvas.current;
    const top = overlay.current;
    const ctx = top?.getContext("2d");
    if (!element || !gl || !top || !ctx) return;
    const gains = new Float32Array(3);
    const frame = {
      width: 0,
      height: 0,
      playheadBin: 0,
      binsPerViewport: DETAIL_BINS_PER_SECOND * zoomSec,
      anchorX: 0.25,
      loopStartBin: -1,
      loopEndBin: -1,
      bandGains: gains,
    };
    const overlayInput = { ctx, width: 0, height: 0, k: 1, deckIndex, zoomSec, speedRatio: 1, playheadFrame: 0, track, waveform, lyrics };
    const drawn = lastDrawn();
    const paint = () => {
      const k = Math.max(1, Math.floor(window.devicePixelRatio || 1));
      const w = Math.max(1, Math.round(element.clientWidth * k));
      const h = Math.max(1, Math.round(element.clientHeight * k));
      const live = liveDeck(liveTelemetry, deckIndex);
      const controls = appStore.getState().deckControls[deckIndex];
      if (controls) bandGains(controls, gains);
      // What the lane shows: its size, the position, the speed, the loop and the band gains.
      if (!drawn.changed(w, h, k, live.playheadFrame, live.pitchRatio, live.loopStartFrame, live.loopEndFrame, gains[0]!, gains[1]!, gains[2]!)) return false;
      const started = drawStarted();
      if (gl.width !== w || gl.height !== h) {
        gl.width = w;
        gl.height = h;
      }
      if (top.width !== w || top.height !== h) {
        top.width = w;
        top.height = h;
      }
      const sr = sampleRateOf(waveform, track);
      const framesPerBin = sr / DETAIL_BINS_PER_SECOND;
      const spanFrames = laneSpanFrames(zoomSec, sr, live.pitchRatio);
      if (renderer.current) {
        frame.binsPerViewport = spanFrames / framesPerBin;
        frame.width = w;
        frame.height = h;
        frame.playheadBin = live.playheadFrame / framesPerBin;
        frame.loopStartBin = live.loopStartFrame === -1 ? -1 : live.loopStartFrame / framesPerBin;
        frame.loopEndBin = live.loopEndFrame === -1 ? -1 : live.loopEndFrame / framesPerBin;
        renderer.current.render(frame);
      }
      overlayInput.width = w;
      overlayInput.height = h;
      overlayInput.k = k;
      overlayInput.playheadFrame = live.playheadFrame;
      overlayInput.speedRatio = live.pitchRatio;
      drawLaneOverlay(overlayInput);
      drawEnded(started);
      return false;
    };
    const removePainter = addPainter(paint, element);
    // EQ and stem mutes dim the bands: a change of the deck's controls is news for the lane.
    const unsubscribe = appStore.subscribe((state, previous) => {
      if (state.deckControls !== previous.deckControls) requestFrames();
    });
    return () => {
      removePainter();
      unsubscribe();
    };
  }, [deckIndex, zoomSec, track, waveform, lyrics]);

  const seek = (event: React.MouseEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    if (rect.width <= 0) return;
    const x = (event.clientX - rect.left) / rect.width;
    const sr = sampleRateOf(waveform, track);
    const live = liveDeck(liveTelemetry, deckIndex);
    const target = laneSeekTarget(live.playheadFrame, x, laneSpanFrames(zoomSec, sr, live.pitchRatio));
    setLivePlayhead(liveTelemetry, deckIndex, target);
    sendQuietly(backendApi.deckSeek(deckIndex, target));
  };

  return (
    <div ref={box} className="relative w-full cursor-pointer overflow-hidden" style={{ height: heightPx, background: "#0A0A16" }} title="Click waveform to seek" data-testid={`lane-${deckIndex}`} onClick={seek}>
      <canvas ref={glCanvas} className="absolute inset-0 h-full w-full" data-testid={`lane-gl-${deckIndex}`} />
      <canvas ref={overlay} className="absolute inset-0 h-full w-full" data-testid={`lane-overlay-${deckIndex}`} />
    </div>
  );
}
