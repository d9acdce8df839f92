// A deck's 2-D waveform strip: the overview form in the deck panels, the zoomed form on the
// autoplay, stems and prep screens (the layout picks it). Clicks seek. Page script thread; drawn
// by the shared frame loop from live telemetry, only when what it shows changed.
import { sendQuietly } from "../store/storeContext";
import { useEffect, useRef, type MouseEvent } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import type { ParsedWaveform } from "../decode/waveform";
import { appStore } from "../store/appStore";
import { liveDeck, liveTelemetry, setLivePlayhead } from "../store/liveTelemetry";
import { addPainter, lastDrawn } from "../common/frameScheduler";
import { drawDeckWaveform, newOverviewLayer, type StripInput } from "./drawDeckWaveform";
import { drawEnded, drawStarted } from "./drawTiming";
import { needleDropTarget, sampleRateOf, trackLengthFrames, zoomedSeekTarget } from "./waveformMath";

export interface DeckWaveformProps {
  deckIndex: number;
  accentColor: string;
  track: TrackRecord | null;
  waveform: ParsedWaveform | null;
}

const ZOOMED_LAYOUTS = new Set(["autoplay", "stems", "prep"]);

export function DeckWaveform({ deckIndex, accentColor, track, waveform }: DeckWaveformProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const zoomed = appStore((s) => ZOOMED_LAYOUTS.has(s.layout));
  const zoomSec = appStore((s) => s.waveformZoomSec);
  const cssHeight = zoomed ? 40 : 34;

  useEffect(() => {
    const element = canvas.current;
    const ctx = element?.getContext("2d");
    if (!element || !ctx) return;
    const input: StripInput = {
      ctx,
      width: 0,
      height: 0,
      n: 1,
      zoomed,
      zoomSec,
      accent: accentColor,
      track,
      waveform,
      deck: liveDeck(liveTelemetry, deckIndex),
      layer: newOverviewLayer(),
      pixels: { data: null },
    };
    const drawn = lastDrawn();
    const paint = () => {
      const n = Math.min(2, window.devicePixelRatio || 1);
      const w = Math.max(240, Math.round(element.clientWidth * n));
      const h = Math.max(34, Math.round(element.clientHeight * n));
      const deck = liveDeck(liveTelemetry, deckIndex);
      if (!drawn.changed(w, h, n, deck.playheadFrame, deck.totalFrames)) return false;
      const started = drawStarted();
      if (element.width !== w || element.height !== h) {
        element.width = w;
        element.height = h;
      }
      input.width = w;
      input.height = h;
      input.n = n;
      input.deck = deck;
      drawDeckWaveform(input);
      drawEnded(started);
      return false;
    };
    return addPainter(paint, element);
  }, [deckIndex, accentColor, track, waveform, zoomSec, zoomed]);

  const onClick = (event: MouseEvent<HTMLCanvasElement>) => {
    if (!track) return;
    const rect = event.currentTarget.getBoundingClientRect();
    if (rect.width <= 0) return;
    const x = (event.clientX - rect.left) / rect.width;
    const live = liveDeck(liveTelemetry, deckIndex);
    const sr = sampleRateOf(waveform, track);
    const length = trackLengthFrames(live.totalFrames, track, sr);
    const inMain = zoomed && rect.bottom - event.clientY > 12;
    const target = inMain ? zoomedSeekTarget(live.playheadFrame, x, zoomSec, sr, length) : needleDropTarget(x, length);
    setLivePlayhead(liveTelemetry, deckIndex, target);
    sendQuietly(backendApi.deckSeek(deckIndex, target));
  };

  return (
    <canvas
      ref={canvas}
      className="block w-full cursor-pointer rounded-sm"
      style={{ height: cssHeight }}
      data-testid={`deck-waveform-${deckIndex}`}
      title={
        zoomed
          ? `Zoomed Waveform (${zoomSec}s window — click top to cue, bottom bar to needle-drop)`
          : `Overview Waveform + Phrase Map (${zoomSec}s zoom window highlighted — click to needle-drop)`
      }
      onClick={onClick}
    />
  );
}
