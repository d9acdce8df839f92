// The 2-D waveform strip's drawing, one call per animation frame: the overview form (whole track,
// phrases, cues, the zoom window, the playhead) and the zoomed form (bins around the playhead,
// grid, cues, and an overview bar). Pure drawing on a given context; page script thread.
import type { DeckSnapshot } from "../decode/telemetry";
import { DETAIL_BINS_PER_SECOND } from "../decode/waveform";
import {
  beatGrid,
  forEachBeat,
  overviewCueX,
  parsePhrases,
  sampleRateOf,
  totalBeats,
  trackLengthFrames,
  zoomWindow,
  type WaveformBins,
  type WaveformTrack,
} from "./waveformMath";
import { shownColour } from "../common/colour";

export interface StripInput {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  /** Device scale, min(2, devicePixelRatio). */
  n: number;
  zoomed: boolean;
  zoomSec: number;
  accent: string;
  track: WaveformTrack | null;
  waveform: WaveformBins | null;
  deck: Pick<DeckSnapshot, "playheadFrame" | "totalFrames">;
  /** Cache of the overview's still part; without one it is drawn every frame. */
  layer?: OverviewLayer;
  /** Reused pixels of the zoomed form's bins. */
  pixels?: { data: ImageData | null };
}

/** The bands of one bin (÷ 255) scaled by a dimming factor, as a fill style. */
function binColour(r: number, g: number, b: number, dim: number): string {
  return `rgb(${Math.round(r * 255 * dim)},${Math.round(g * 235 * dim)},${Math.round(b * 255 * dim)})`;
}

function drawPhrases(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, input: StripInput, bandHeight: number): void {
  const { width, height, track } = input;
  const phrases = parsePhrases(track);
  if (phrases.length === 0) return;
  const beats = totalBeats(track);
  for (const phrase of phrases) {
    const x0 = (phrase.start_beat / beats) * width;
    const x1 = (phrase.end_beat / beats) * width;
    ctx.fillStyle = shownColour(phrase.color_hex, "#4338CA");
    ctx.fillRect(x0, height - bandHeight, Math.max(2, x1 - x0 - 1), bandHeight);
  }
}

/** The overview bin at track fraction `share`, or -1 outside the track. */
function overviewBinAt(waveform: WaveformBins, share: number): number {
  if (share < 0 || share > 1 || waveform.overviewBinCount <= 0) return -1;
  return Math.min(waveform.overviewBinCount - 1, Math.floor(share * waveform.overviewBinCount));
}

export function drawDeckWaveform(input: StripInput): void {
  const { ctx, width: W, height: H, track, waveform, deck } = input;
  ctx.fillStyle = "#0A0A16";
  ctx.fillRect(0, 0, W, H);
  const sr = sampleRateOf(waveform, track);
  const R = trackLengthFrames(deck.totalFrames, track, sr);
  const position = deck.playheadFrame;
  const window = zoomWindow(position, input.zoomSec, sr);
  if (input.zoomed) drawZoomed(input, sr, R, position, window);
  else drawOverview(input, R, position, window);
}

/**
 * The overview's still part (bins, phrases, cues) depends only on the track, the waveform and the
 * size, so it is drawn once into a layer and copied each frame; only the window and the playhead
 * move. Keeps the per-frame work to a few rectangles and allocation-free.
 */
export interface OverviewLayer {
  canvas: HTMLCanvasElement | OffscreenCanvas | null;
  key: { track: unknown; waveform: unknown; width: number; height: number; accent: string; lengthFrames: number } | null;
}

export function newOverviewLayer(): OverviewLayer {
  return { canvas: null, key: null };
}

function makeCanvas(width: number, height: number): HTMLCanvasElement | OffscreenCanvas {
  if (typeof OffscreenCanvas !== "undefined") return new OffscreenCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function drawOverviewStill(ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D, input: StripInput, R: number): void {
  const { width: W, height: H, n: N, track, waveform } = input;
  ctx.clearRect(0, 0, W, H);
  const top = H - 7 * N;
  if (waveform && waveform.overviewBinCount > 0) {
    const bytes = waveform.overviewBytes;
    for (let x = 0; x < W; x++) {
      const bin = overviewBinAt(waveform, x / W);
      if (bin < 0) continue;
      const s = bin * 6;
      const r = (bytes[s] ?? 0) / 255;
      const g = (bytes[s + 1] ?? 0) / 255;
      const b = (bytes[s + 2] ?? 0) / 255;
      const h = Math.max(2, Math.max(r, g, b) * (top - 2));
      ctx.fillStyle = binColour(r, g, b, 1);
      ctx.fillRect(x, (top - h) / 2, 1, h);
    }
  }
  drawPhrases(ctx, input, 5 * N);
  for (const cue of track?.cues ?? []) {
    ctx.fillStyle = shownColour(cue.color_hex, input.accent);
    ctx.fillRect(overviewCueX(cue.start_frame, R, W), 0, 2, H - 6 * N);
  }
}

function drawOverview(input: StripInput, R: number, position: number, window: { start: number; end: number }): void {
  const { ctx, width: W, height: H, n: N } = input;
  const layer = input.layer;
  if (layer) {
    const key = layer.key;
    if (!key || key.track !== input.track || key.waveform !== input.waveform || key.width !== W || key.height !== H || key.accent !== input.accent || key.lengthFrames !== R) {
      if (!layer.canvas || layer.canvas.width !== W || layer.canvas.height !== H) layer.canvas = makeCanvas(W, H);
      const layerCtx = layer.canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
      if (layerCtx) drawOverviewStill(layerCtx, input, R);
      layer.key = { track: input.track, waveform: input.waveform, width: W, height: H, accent: input.accent, lengthFrames: R };
    }
    if (layer.canvas) ctx.drawImage(layer.canvas, 0, 0);
  } else {
    drawOverviewStill(ctx, input, R);
  }
  const x0 = Math.max(0, (window.start / R) * W);
  const x1 = Math.min(W, (window.end / R) * W);
  const w = Math.max(4 * N, x1 - x0);
  ctx.fillStyle = "rgba(0, 229, 255, 0.14)";
  ctx.fillRect(x0, 0, w, H);
  ctx.strokeStyle = "rgba(0, 229, 255, 0.65)";
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, 0.5, w - 1, H - 1);
  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(Math.min(W - 2, Math.max(0, (position / R) * W)), 0, Math.max(2, 2 * N), H);
}

function drawZoomed(input: StripInput, sr: number, R: number, position: number, window: { start: number; end: number }): void {
  const { ctx, width: W, height: H, n: N, track, waveform, zoomSec } = input;
  const barH = Math.round(10 * N);
  const M = H - barH - Math.round(N);
  const playX = Math.round(0.25 * W);
  // Columns go straight into reused pixels: no colour text per column, nothing allocated.
  const mainHeight = Math.max(1, Math.floor(M));
  let image = input.pixels?.data ?? null;
  if (!image || image.width !== W || image.height !== mainHeight) {
    image = ctx.createImageData(W, mainHeight);
    if (input.pixels) input.pixels.data = image;
  }
  const px = image.data;
  for (let o = 0; o < px.length; o += 4) {
    px[o] = 10;
    px[o + 1] = 10;
    px[o + 2] = 22;
    px[o + 3] = 255;
  }
  const column = (i: number, r: number, g: number, b: number) => {
    const dim = i < playX ? 0.65 : 1;
    const h = Math.max(1.5 * N, Math.max(r, g, b) * (M - 2 * N));
    const y0 = Math.max(0, Math.round((M - h) / 2));
    const y1 = Math.min(mainHeight, Math.round((M + h) / 2));
    const cr = r * 255 * dim;
    const cg = g * 235 * dim;
    const cb = b * 255 * dim;
    for (let y = y0; y < y1; y++) {
      const o = (y * W + i) * 4;
      px[o] = cr;
      px[o + 1] = cg;
      px[o + 2] = cb;
    }
  };
  if (waveform && waveform.detailBinCount > 0) {
    const count = waveform.detailBinCount;
    const bytes = waveform.detailBytes;
    const binsInView = DETAIL_BINS_PER_SECOND * zoomSec;
    const firstBin = position / (sr / DETAIL_BINS_PER_SECOND) - 0.25 * binsInView;
    const step = Math.max(1, binsInView / W);
    for (let i = 0; i < W; i++) {
      const s = Math.floor(firstBin + (i / W) * binsInView);
      const e = Math.min(count - 1, Math.max(s, Math.floor(s + step)));
      if (e < 0 || s >= count) continue;
      const from = Math.max(0, s);
      const stride = Math.max(1, Math.floor((e - from) / 3));
      let r = 0;
      let g = 0;
      let b = 0;
      for (let k = from; k <= e; k += stride) {
        const o = k * 6;
        r = Math.max(r, bytes[o] ?? 0);
        g = Math.max(g, bytes[o + 1] ?? 0);
        b = Math.max(b, bytes[o + 2] ?? 0);
      }
      column(i, r / 255, g / 255, b / 255);
    }
  } else if (waveform && waveform.overviewBinCount > 0) {
    const bytes = waveform.overviewBytes;
    const span = window.end - window.start;
    for (let i = 0; i < W; i++) {
      const bin = overviewBinAt(waveform, (window.start + (i / W) * span) / R);
      if (bin < 0) continue;
      const o = bin * 6;
      column(i, (bytes[o] ?? 0) / 255, (bytes[o + 1] ?? 0) / 255, (bytes[o + 2] ?? 0) / 255);
    }
  }
  ctx.putImageData(image, 0, 0);
  const span = window.end - window.start;
  const xOf = (frame: number) => ((frame - window.start) / span) * W;
  forEachBeat(beatGrid(track, sr), window.start, window.end, (_, frame, down) => {
    ctx.fillStyle = down ? "rgba(255, 51, 75, 0.72)" : "rgba(248, 250, 252, 0.16)";
    const w = down ? 1.5 * N : N;
    ctx.fillRect(xOf(frame) - w / 2, 0, w, M);
  });
  for (const cue of track?.cues ?? []) {
    const x = xOf(cue.start_frame);
    if (x < -2 || x > W + 2) continue;
    ctx.fillStyle = shownColour(cue.color_hex, input.accent);
    ctx.fillRect(x - N, 0, 2 * N, M);
  }
  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(playX, 0, Math.max(1.5, 1.5 * N), M);
  ctx.fillStyle = "rgba(8, 8, 17, 0.78)";
  ctx.fillRect(W - 34 * N, 2 * N, 31 * N, 12 * N);
  ctx.fillStyle = "#00E5FF";
  ctx.font = `bold ${8.5 * N}px "JetBrains Mono", monospace`;
  ctx.textBaseline = "middle";
  ctx.fillText(`${zoomSec}s`, W - 31 * N, 8 * N);

  const barTop = H - barH;
  ctx.fillStyle = "#121226";
  ctx.fillRect(0, barTop, W, barH);
  if (waveform && waveform.overviewBinCount > 0) {
    ctx.fillStyle = "rgba(148, 163, 184, 0.45)";
    const bytes = waveform.overviewBytes;
    for (let x = 0; x < W; x++) {
      const bin = overviewBinAt(waveform, x / W);
      if (bin < 0) continue;
      const o = bin * 6;
      const v = Math.max(bytes[o] ?? 0, bytes[o + 1] ?? 0, bytes[o + 2] ?? 0) / 255;
      const h = Math.max(1, v * (barH - 3 * N));
      ctx.fillRect(x, H - h, 1, h);
    }
  }
  drawPhrases(ctx, input, 3 * N);
  const x0 = Math.max(0, (window.start / R) * W);
  const x1 = Math.min(W, (window.end / R) * W);
  const w = Math.max(4 * N, x1 - x0);
  ctx.fillStyle = "rgba(0, 229, 255, 0.24)";
  ctx.fillRect(x0, barTop, w, barH);
  ctx.strokeStyle = "#00E5FF";
  ctx.lineWidth = 1;
  ctx.strokeRect(x0 + 0.5, barTop + 0.5, w - 1, barH - 1);
  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(Math.min(W - 2, Math.max(0, (position / R) * W)), barTop, Math.max(1.5, 1.5 * N), barH);
}
