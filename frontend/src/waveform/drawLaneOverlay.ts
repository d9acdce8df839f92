// The 2-D layer over a lane's WebGL waveform: beat grid with bar numbers, cue flags, the lyric
// line due next, the playhead, the deck label and (deck A) the zoom. One call per animation
// frame on the page's script thread; it also draws alone when WebGL2 is missing.
import { beatGrid, forEachBeat, laneLyric, sampleRateOf, zoomWindow, type LyricLine, type WaveformBins, type WaveformTrack } from "./waveformMath";

const LANE_COLOURS = ["#00E5FF", "#FF2A85", "#F59E0B", "#10B981"];
const barLabels: string[] = [];
/** "{bar}.1", kept once made so a frame does not build the same texts again. */
function barLabel(bar: number): string {
  return (barLabels[bar] ??= `${bar}.1`);
}

export interface LaneOverlayInput {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  /** Device pixel ratio (floored, at least 1). */
  k: number;
  deckIndex: number;
  zoomSec: number;
  playheadFrame: number;
  track: WaveformTrack | null;
  waveform: Pick<WaveformBins, "sampleRate"> | null;
  lyrics: readonly LyricLine[];
}

export function drawLaneOverlay(input: LaneOverlayInput): void {
  const { ctx, width: W, height: H, k: K, track } = input;
  ctx.clearRect(0, 0, W, H);
  const sr = sampleRateOf(input.waveform, track);
  const window = zoomWindow(input.playheadFrame, input.zoomSec, sr);
  const span = window.end - window.start;
  const xOf = (frame: number) => ((frame - window.start) / span) * W;

  ctx.textBaseline = "alphabetic";
  ctx.font = `${10 * K}px "JetBrains Mono", monospace`;
  forEachBeat(beatGrid(track, sr), window.start, window.end, (beat, frame, down) => {
    const x = xOf(frame);
    if (down) {
      ctx.fillStyle = "rgba(255, 51, 75, 0.85)";
      ctx.fillRect(x - 0.9 * K, 0, 1.8 * K, H);
      if (beat >= 0) {
        ctx.fillStyle = "rgba(255, 51, 75, 0.9)";
        ctx.fillText(barLabel(Math.floor(beat / 4) + 1), x + 3 * K, 11 * K);
      }
    } else {
      ctx.fillStyle = "rgba(248, 250, 252, 0.22)";
      ctx.fillRect(x - 0.5 * K, 0, K, H);
    }
  });

  const cues = track?.cues;
  if (cues && cues.length > 0) {
    ctx.font = `bold ${9 * K}px Poppins, sans-serif`;
    ctx.textBaseline = "middle";
    for (const cue of cues) {
      const x = xOf(cue.start_frame);
      if (x < -10 || x > W + 10) continue;
      const colour = cue.color_hex || "#00E5FF";
      ctx.fillStyle = colour;
      ctx.fillRect(x - K, 0, 2 * K, H);
      ctx.fillRect(x, 0, 38 * K, 13 * K);
      ctx.fillStyle = "#080811";
      ctx.fillText(`${cue.slot_index + 1} ${cue.label}`.slice(0, 7), x + 2 * K, 6.5 * K, 35 * K);
    }
  }

  const playX = 0.25 * W;
  const lyric = laneLyric(input.lyrics, input.playheadFrame / sr);
  if (lyric && lyric.text !== "") {
    ctx.fillStyle = "rgba(8, 8, 17, 0.72)";
    ctx.fillRect(playX + 6 * K, H - 18 * K, Math.min(340 * K, 0.55 * W), 16 * K);
    ctx.fillStyle = "#FACC15";
    ctx.font = `600 ${10 * K}px Poppins, sans-serif`;
    ctx.textBaseline = "alphabetic";
    ctx.fillText(lyric.text, playX + 12 * K, H - 6 * K);
  }

  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(playX - K, 0, 2 * K, H);

  ctx.textBaseline = "alphabetic";
  ctx.font = `bold ${11 * K}px Righteous, sans-serif`;
  ctx.fillStyle = LANE_COLOURS[input.deckIndex] ?? "#00E5FF";
  ctx.fillText(LANE_TITLES[input.deckIndex] ?? "DECK", 8 * K, H - 7 * K);
  if (input.deckIndex === 0) {
    ctx.font = `600 ${9 * K}px "JetBrains Mono", monospace`;
    ctx.fillStyle = "rgba(0, 229, 255, 0.78)";
    ctx.fillText(zoomLabel(input.zoomSec), W - 56 * K, 12 * K);
  }
}

const LANE_TITLES = ["DECK A", "DECK B", "DECK C", "DECK D"];
const zoomLabels = new Map<number, string>();
function zoomLabel(zoom: number): string {
  let text = zoomLabels.get(zoom);
  if (text === undefined) {
    text = `${zoom}s VIEW`;
    zoomLabels.set(zoom, text);
  }
  return text;
}
