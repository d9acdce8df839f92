// The numbers behind every waveform view: the texture layout of the detail bins, the band gains
// that show EQ cuts and stem mutes, the beat grid, the lyric look-ahead and the seek targets.
// Pure functions over plain records; page script thread only.
import { DETAIL_BINS_PER_SECOND, type ParsedWaveform } from "../decode/waveform";

export const TEXTURE_WIDTH = 4096;

/** The part of a parsed waveform the views read. */
export type WaveformBins = Omit<ParsedWaveform, "introEndSec" | "outroStartSec">;

/** The part of a track record the views read. */
export interface WaveformTrack {
  sample_rate?: number;
  duration_sec?: number;
  bpm?: number;
  grid_anchors_json?: string;
  phrases_json?: string;
  cues?: readonly { slot_index: number; start_frame: number; label: string; color_hex: string }[];
}

export function textureRows(detailBinCount: number): number {
  return Math.ceil(detailBinCount / TEXTURE_WIDTH);
}

/**
 * The RGBA texels of the detail bins: bin b at column b mod 4096 of row floor(b / 4096); red,
 * green and blue are its three band peaks, alpha the loudest of its three loudness values.
 * `into` is reused when it is large enough, so a new track does not always allocate.
 */
export function buildWaveformTexels(waveform: Pick<WaveformBins, "detailBinCount" | "detailBytes">, into?: Uint8Array): Uint8Array {
  const rows = textureRows(waveform.detailBinCount);
  const size = TEXTURE_WIDTH * rows * 4;
  const texels = into && into.length >= size ? into.subarray(0, size) : new Uint8Array(size);
  texels.fill(0);
  const bytes = waveform.detailBytes;
  const bins = Math.min(waveform.detailBinCount, Math.floor(bytes.length / 6));
  for (let b = 0; b < bins; b++) {
    const s = b * 6;
    const t = b * 4;
    texels[t] = bytes[s]!;
    texels[t + 1] = bytes[s + 1]!;
    texels[t + 2] = bytes[s + 2]!;
    texels[t + 3] = Math.max(bytes[s + 3]!, bytes[s + 4]!, bytes[s + 5]!);
  }
  return texels;
}

export interface BandControls {
  eqLow: number;
  eqMid: number;
  eqHigh: number;
  /** vocal, instrumental, bass, kick, hi-hat */
  stemMutes: readonly boolean[];
}

/** [low, mid, high] gains of a lane, written into `out` (no allocation per frame). */
export function bandGains(controls: BandControls, out: Float32Array | number[] = new Float32Array(3)): Float32Array | number[] {
  const m = controls.stemMutes;
  out[0] = m[2] || m[3] ? 0.15 : Math.max(0.1, controls.eqLow * 2);
  out[1] = m[1] ? 0.15 : Math.max(0.1, controls.eqMid * 2);
  out[2] = m[0] || m[4] ? 0.15 : Math.max(0.1, controls.eqHigh * 2);
  return out;
}

export function sampleRateOf(waveform: Pick<WaveformBins, "sampleRate"> | null | undefined, track: WaveformTrack | null | undefined): number {
  if (waveform && waveform.sampleRate > 0) return waveform.sampleRate;
  if (track?.sample_rate && track.sample_rate > 0) return track.sample_rate;
  return 44100;
}

/** Track length in frames: the engine's count, else the analysed duration, never below 1. */
export function trackLengthFrames(totalFrames: number, track: WaveformTrack | null | undefined, sr: number): number {
  if (totalFrames > 0) return totalFrames;
  return Math.max(1, Math.round((track?.duration_sec ?? 0) * sr));
}

function parseList(text: string | undefined): unknown[] {
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

export interface BeatGrid {
  originFrame: number;
  beatFrames: number;
}

const gridCache = new WeakMap<object, { sr: number; grid: BeatGrid }>();

/**
 * The grid from the first anchor only; without one, the track's tempo (128 when none) from frame 0;
 * none (no beat lines) for a track whose analysis found no beat, its one anchor without a tempo.
 * Kept per track record (records are replaced, never changed), so a frame parses no JSON.
 */
export function beatGrid(track: WaveformTrack | null | undefined, sr: number): BeatGrid {
  if (track) {
    const cached = gridCache.get(track);
    if (cached && cached.sr === sr) return cached.grid;
    const grid = computeBeatGrid(track, sr);
    gridCache.set(track, { sr, grid });
    return grid;
  }
  if (noTrackGrid.sr !== sr) {
    noTrackGrid.sr = sr;
    noTrackGrid.grid = computeBeatGrid(null, sr);
  }
  return noTrackGrid.grid;
}
const noTrackGrid: { sr: number; grid: BeatGrid } = { sr: 0, grid: { originFrame: 0, beatFrames: 0 } };

function computeBeatGrid(track: WaveformTrack | null | undefined, sr: number): BeatGrid {
  const first = parseList(track?.grid_anchors_json)[0] as { sample_frame?: unknown; bpm?: unknown } | undefined;
  if (first?.bpm === null) return { originFrame: 0, beatFrames: 0 };
  const anchorBpm = typeof first?.bpm === "number" && first.bpm > 0 ? first.bpm : 0;
  const tempo = anchorBpm || (track?.bpm && track.bpm > 0 ? track.bpm : 128);
  const origin = typeof first?.sample_frame === "number" && Number.isFinite(first.sample_frame) ? first.sample_frame : 0;
  return { originFrame: origin, beatFrames: (sr * 60) / tempo };
}

/** The first and last beat numbers k whose frames lie in [fromFrame, toFrame] (last < first: none). */
export function firstBeatFrom(grid: BeatGrid, fromFrame: number): number {
  return Math.ceil((fromFrame - grid.originFrame) / grid.beatFrames);
}
export function lastBeatTo(grid: BeatGrid, toFrame: number): number {
  return Math.floor((toFrame - grid.originFrame) / grid.beatFrames);
}

/** Calls `visit` for every beat k whose frame lies in [fromFrame, toFrame]. */
export function forEachBeat(grid: BeatGrid, fromFrame: number, toFrame: number, visit: (k: number, frame: number, downbeat: boolean) => void): void {
  if (!(grid.beatFrames > 0)) return;
  const first = Math.ceil((fromFrame - grid.originFrame) / grid.beatFrames);
  const last = Math.floor((toFrame - grid.originFrame) / grid.beatFrames);
  for (let k = first; k <= last; k++) visit(k, grid.originFrame + k * grid.beatFrames, ((k % 4) + 4) % 4 === 0);
}

export interface Phrase {
  label: string;
  start_beat: number;
  end_beat: number;
  color_hex: string;
}

const phraseCache = new WeakMap<object, Phrase[]>();

export function parsePhrases(track: WaveformTrack | null | undefined): Phrase[] {
  if (!track) return [];
  let phrases = phraseCache.get(track);
  if (!phrases) {
    phrases = computePhrases(track);
    phraseCache.set(track, phrases);
  }
  return phrases;
}

function computePhrases(track: WaveformTrack): Phrase[] {
  return parseList(track.phrases_json).filter(
    (p): p is Phrase => typeof p === "object" && p !== null && typeof (p as Phrase).start_beat === "number" && typeof (p as Phrase).end_beat === "number",
  );
}

/** Beats over the whole track, the scale of the phrase map. */
export function totalBeats(track: WaveformTrack | null | undefined): number {
  const bpm = track?.bpm && track.bpm > 0 ? track.bpm : 128;
  return Math.max(1, ((track?.duration_sec ?? 0) * bpm) / 60);
}

/**
 * A cue's x on the overview strip. Divides by the track's frame count: a track that is not
 * analysed yet has a `duration_sec` of 0, and dividing by that would throw every cue to one edge.
 */
export function overviewCueX(startFrame: number, lengthFrames: number, width: number): number {
  return (startFrame / Math.max(1, lengthFrames)) * width;
}

export interface LyricLine {
  timeSec: number;
  text: string;
}

/** The lane's lyric: the last line (in list order) due within 0.35 s of the playhead. */
export function laneLyric(lines: readonly LyricLine[], positionSec: number): LyricLine | null {
  let current: LyricLine | null = null;
  for (const line of lines) if (line.timeSec <= positionSec + 0.35) current = line;
  return current;
}

/** Zoom window of the zoomed views: the playhead at a quarter of the width. */
export function zoomWindow(playheadFrame: number, zoomSec: number, sr: number): { start: number; end: number } {
  const span = zoomSec * sr;
  return { start: playheadFrame - 0.25 * span, end: playheadFrame + 0.75 * span };
}

/**
 * The track frames a lane shows across its width: `zoomSec` seconds of played time, so a deck
 * that plays faster than its track (pitched up, or synced to a faster master) shows more of its
 * track, and the beats of decks playing in time are as far apart on every lane.
 */
export function laneSpanFrames(zoomSec: number, sr: number, speedRatio: number): number {
  const ratio = Number.isFinite(speedRatio) && speedRatio > 0 ? speedRatio : 1;
  return zoomSec * sr * ratio;
}

/** A lane click at fraction x of its width: relative to the playhead, never below 0, not capped at the end. */
export function laneSeekTarget(playheadFrame: number, x: number, spanFrames: number): number {
  return Math.max(0, Math.round(playheadFrame + (x - 0.25) * spanFrames));
}

/** A click on a zoomed strip's main area: relative to the playhead, kept within the track. */
export function zoomedSeekTarget(playheadFrame: number, x: number, zoomSec: number, sr: number, lengthFrames: number): number {
  return Math.min(lengthFrames, Math.max(0, Math.round(playheadFrame + (x - 0.25) * zoomSec * sr)));
}

/** A needle drop at fraction x of the whole track. */
export function needleDropTarget(x: number, lengthFrames: number): number {
  return Math.round(Math.min(1, Math.max(0, x)) * lengthFrames);
}

/** The loop bounds in detail bins; −1 (no loop) stays −1. */
export function loopBins(loopStartFrame: number, loopEndFrame: number, sr: number): [number, number] {
  const framesPerBin = sr / DETAIL_BINS_PER_SECOND;
  return [loopStartFrame === -1 ? -1 : loopStartFrame / framesPerBin, loopEndFrame === -1 ? -1 : loopEndFrame / framesPerBin];
}
