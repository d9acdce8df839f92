// The waveform cache file (.qvwf) as the page draws it: the parser, which hands out views into the
// file's bytes rather than copies and finds where the intro ends and the outro begins, and the
// placeholder pattern for a track without a file. Pure; used on the page's script thread.

export const WAVEFORM_HEADER_BYTES = 64;
export const WAVEFORM_BIN_BYTES = 6;
/** Detail bins per second of audio. */
export const DETAIL_BINS_PER_SECOND = 441;

export interface ParsedWaveform {
  sampleRate: number;
  detailBinCount: number;
  totalFrames: number;
  overviewBinCount: number;
  /** Six bytes per detail bin: low, mid, high, then the loudness of the same three bands. */
  detailBytes: Uint8Array;
  overviewBytes: Uint8Array;
  introEndSec: number;
  outroStartSec: number;
}

const INTRO_SEARCH_SHARE = 0.25;
const OUTRO_SEARCH_FROM_SHARE = 0.65;
const INTRO_LEVEL = 28;
const OUTRO_LEVEL = 22;
/** Tracks this short or shorter get no intro or outro detection. */
const MIN_TRIMMED_DURATION_SEC = 10;

/** The mean loudness (bytes 3 to 5) of overview bin `bin`. */
function overviewLevel(overview: Uint8Array, bin: number): number {
  const at = bin * WAVEFORM_BIN_BYTES;
  return ((overview[at + 3] ?? 0) + (overview[at + 4] ?? 0) + (overview[at + 5] ?? 0)) / 3;
}

/**
 * Intro end and outro start in seconds from the overview's loudness; `binCount` is the declared
 * count, so bins missing from a short file read as silence.
 */
function trimPoints(overview: Uint8Array, binCount: number, durationSec: number): { introEndSec: number; outroStartSec: number } {
  let introEndSec = 0;
  let outroStartSec = durationSec;
  if (binCount === 0 || !(durationSec > MIN_TRIMMED_DURATION_SEC)) return { introEndSec, outroStartSec };
  const introBins = Math.floor(binCount * INTRO_SEARCH_SHARE);
  for (let bin = 0; bin < introBins; bin++) {
    if (overviewLevel(overview, bin) >= INTRO_LEVEL) {
      introEndSec = (bin / binCount) * durationSec;
      break;
    }
  }
  const outroLowest = Math.floor(binCount * OUTRO_SEARCH_FROM_SHARE);
  for (let bin = binCount - 1; bin >= outroLowest; bin--) {
    if (overviewLevel(overview, bin) >= OUTRO_LEVEL) {
      outroStartSec = Math.min(durationSec, ((bin + 1) / binCount) * durationSec);
      break;
    }
  }
  return { introEndSec, outroStartSec };
}

/**
 * Reads a waveform cache file. Throws a RangeError for a file shorter than its 64-byte header; a
 * file whose bins stop early gives views cut at its end. The views share the file's buffer.
 */
export function parseWaveform(bytes: Uint8Array): ParsedWaveform {
  if (bytes.length < WAVEFORM_HEADER_BYTES) {
    throw new RangeError(`Waveform file has ${bytes.length} bytes, shorter than its ${WAVEFORM_HEADER_BYTES}-byte header`);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, WAVEFORM_HEADER_BYTES);
  const sampleRate = view.getUint32(8, true);
  const detailBinCount = view.getUint32(12, true);
  const totalFrames = Number(view.getBigUint64(16, true));
  const overviewBinCount = view.getUint32(32, true);
  // subarray clamps its ends to the array, so a truncated file cannot push a view past its end.
  const detailEnd = WAVEFORM_HEADER_BYTES + detailBinCount * WAVEFORM_BIN_BYTES;
  const detailBytes = bytes.subarray(WAVEFORM_HEADER_BYTES, detailEnd);
  const overviewBytes = bytes.subarray(detailEnd, detailEnd + overviewBinCount * WAVEFORM_BIN_BYTES);
  const durationSec = sampleRate === 0 ? 0 : totalFrames / sampleRate;
  return {
    sampleRate,
    detailBinCount,
    totalFrames,
    overviewBinCount,
    detailBytes,
    overviewBytes,
    ...trimPoints(overviewBytes, overviewBinCount, durationSec),
  };
}

const PLACEHOLDER_SAMPLE_RATE = 44100;
const PLACEHOLDER_SECONDS = 30;
const PLACEHOLDER_DETAIL_BINS = PLACEHOLDER_SECONDS * DETAIL_BINS_PER_SECOND;
const PLACEHOLDER_OVERVIEW_BINS = 1200;

/** A 30-second beat pattern at `bpm`, drawn for a track that has no waveform file. */
export function placeholderWaveform(bpm: number): ParsedWaveform {
  const detail = new Uint8Array(PLACEHOLDER_DETAIL_BINS * WAVEFORM_BIN_BYTES);
  const beatSec = 60 / bpm;
  // Bytes are cut towards zero, never rounded, and capped at 255 (Uint8Array would wrap instead).
  const byte = (value: number) => Math.min(255, Math.trunc(value));
  for (let bin = 0; bin < PLACEHOLDER_DETAIL_BINS; bin++) {
    const t = bin / DETAIL_BINS_PER_SECOND;
    const phase = (t / beatSec) % 1;
    const a = Math.exp(-12 * phase) * 240;
    const b = (Math.sin(6 * t) * 0.4 + 0.5) * 185;
    const c = phase > 0.48 && phase < 0.65 ? 210 : 65;
    const at = bin * WAVEFORM_BIN_BYTES;
    detail[at] = byte(a);
    detail[at + 1] = byte(b);
    detail[at + 2] = byte(c);
    detail[at + 3] = byte(0.7 * a);
    detail[at + 4] = byte(0.7 * b);
    detail[at + 5] = byte(0.6 * c);
  }
  const overview = new Uint8Array(PLACEHOLDER_OVERVIEW_BINS * WAVEFORM_BIN_BYTES);
  for (let bin = 0; bin < PLACEHOLDER_OVERVIEW_BINS; bin++) {
    const source = Math.floor((bin / PLACEHOLDER_OVERVIEW_BINS) * PLACEHOLDER_DETAIL_BINS) * WAVEFORM_BIN_BYTES;
    overview.set(detail.subarray(source, source + WAVEFORM_BIN_BYTES), bin * WAVEFORM_BIN_BYTES);
  }
  return {
    sampleRate: PLACEHOLDER_SAMPLE_RATE,
    detailBinCount: PLACEHOLDER_DETAIL_BINS,
    totalFrames: PLACEHOLDER_SECONDS * PLACEHOLDER_SAMPLE_RATE,
    overviewBinCount: PLACEHOLDER_OVERVIEW_BINS,
    detailBytes: detail,
    overviewBytes: overview,
    introEndSec: 0,
    outroStartSec: 29,
  };
}
