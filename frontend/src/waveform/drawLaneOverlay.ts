// The 2-D layer over a lane's WebGL waveform: beat grid with bar numbers, cue flags, the lyric
// line due next, the playhead, the deck label and (deck A) the zoom. One call per animation
// frame on the page's script thread; it also draws alone when WebGL2 is missing.
import { beatGrid, firstBeatFrom, lastBeatTo, laneLyric, laneSpanFrames, sampleRateOf, type LyricLine, type WaveformBins, type WaveformTrack } from "./waveformMath";
import { shownColour } from "../common/colour";

const LANE_COLOURS = ["#00E5FF", "#FF2A85", "#F59E0B", "#10B981"];
const barLabels: string[] = [];
const cueTags = new WeakMap<object, { text: string; k: number; width: number }>();
/** "{slot} {label}" with the label cut to 7 characters. */
export function cueTag(cue: { slot_index: number; label: string }): string {
  return `${cue.slot_index + 1} ${cue.label.slice(0, 7)}`;
}
/**
 * A cue's tag and the width of its plate: 38 px, or wider when the text needs it, so the label is
 * never squeezed; measured once per cue record and device scale.
 */
function cueTagPlate(ctx: CanvasRenderingContext2D, cue: { slot_index: number; label: string }, k: number): { text: string; width: number } {
  let plate = cueTags.get(cue);
  if (plate === undefined || plate.k !== k) {
    const text = cueTag(cue);
    plate = { text, k, width: Math.max(38 * k, Math.ceil(ctx.measureText(text).width + 4 * k)) };
    cueTags.set(cue, plate);
  }
  return plate;
}
/** "{bar}.1", kept once made so a frame does not build the same texts again. */
function barLabel(bar: number): string {
  return (barLabels[bar] ??= `${bar}.1`);
}

// The overlay's fonts at one device scale, rebuilt only when the scale changes.
let fontScale = 0;
const fonts = { bar: "", cue: "", lyric: "", label: "", zoom: "" };
function fontsAt(k: number): typeof fonts {
  if (k !== fontScale) {
    fontScale = k;
    fonts.bar = `${10 * k}px "JetBrains Mono", monospace`;
    fonts.cue = `bold ${9 * k}px Poppins, sans-serif`;
    fonts.lyric = `600 ${10 * k}px Poppins, sans-serif`;
    fonts.label = `bold ${11 * k}px Righteous, sans-serif`;
    fonts.zoom = `600 ${9 * k}px "JetBrains Mono", monospace`;
  }
  return fonts;
}

export interface LaneOverlayInput {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  /** Device pixel ratio (floored, at least 1). */
  k: number;
  deckIndex: number;
  zoomSec: number;
  /** The deck's speed against its track's own (its pitch ratio): the lane shows played time. */
  speedRatio: number;
  playheadFrame: number;
  track: WaveformTrack | null;
  waveform: Pick<WaveformBins, "sampleRate"> | null;
  lyrics: readonly LyricLine[];
}

export function drawLaneOverlay(input: LaneOverlayInput): void {
  const { ctx, width: W, height: H, k: K, track } = input;
  ctx.clearRect(0, 0, W, H);
  const font = fontsAt(K);
  const sr = sampleRateOf(input.waveform, track);
  // The zoom window in played time, the playhead at a quarter of the width.
  const span = laneSpanFrames(input.zoomSec, sr, input.speedRatio);
  const start = input.playheadFrame - 0.25 * span;

  ctx.textBaseline = "alphabetic";
  ctx.font = font.bar;
  const grid = beatGrid(track, sr);
  if (grid.beatFrames > 0) {
    const last = lastBeatTo(grid, start + span);
    for (let beat = firstBeatFrom(grid, start); beat <= last; beat++) {
      const x = ((grid.originFrame + beat * grid.beatFrames - start) / span) * W;
      if (((beat % 4) + 4) % 4 === 0) {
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
    }
  }

  const cues = track?.cues;
  if (cues && cues.length > 0) {
    ctx.font = font.cue;
    ctx.textBaseline = "middle";
    for (const cue of cues) {
      const x = ((cue.start_frame - start) / span) * W;
      if (x < -10 || x > W + 10) continue;
      const colour = shownColour(cue.color_hex, "#00E5FF");
      ctx.fillStyle = colour;
      ctx.fillRect(x - K, 0, 2 * K, H);
      const plate = cueTagPlate(ctx, cue, K);
      ctx.fillRect(x, 0, plate.width, 13 * K);
      ctx.fillStyle = "#080811";
      ctx.fillText(plate.text, x + 2 * K, 6.5 * K);
    }
  }

  const playX = 0.25 * W;
  const lyric = laneLyric(input.lyrics, input.playheadFrame / sr);
  if (lyric && lyric.text !== "") {
    ctx.fillStyle = "rgba(8, 8, 17, 0.72)";
    ctx.fillRect(playX + 6 * K, H - 18 * K, Math.min(340 * K, 0.55 * W), 16 * K);
    ctx.fillStyle = "#FACC15";
    ctx.font = font.lyric;
    ctx.textBaseline = "alphabetic";
    ctx.fillText(lyric.text, playX + 12 * K, H - 6 * K);
  }

  ctx.fillStyle = "#FFFFFF";
  ctx.fillRect(playX - K, 0, 2 * K, H);

  // The labels sit on dark plates: on a short four-deck lane a loud waveform fills the whole
  // height and would swallow them.
  ctx.fillStyle = "rgba(8, 8, 17, 0.72)";
  ctx.fillRect(4 * K, H - 20 * K, 56 * K, 16 * K);
  ctx.textBaseline = "alphabetic";
  ctx.font = font.label;
  ctx.fillStyle = LANE_COLOURS[input.deckIndex] ?? "#00E5FF";
  ctx.fillText(LANE_TITLES[input.deckIndex] ?? "DECK", 8 * K, H - 7 * K);
  if (input.deckIndex === 0) {
    ctx.fillStyle = "rgba(8, 8, 17, 0.72)";
    ctx.fillRect(W - 60 * K, 2 * K, 56 * K, 13 * K);
    ctx.font = font.zoom;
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
