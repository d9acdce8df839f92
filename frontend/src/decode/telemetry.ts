// The engine's 392-byte telemetry snapshot as the page sees it: the decoder, the defaults shown
// before the first event, and the names of the flag bits. Pure; used on the page's script thread
// by the backend client (every telemetry event) and the store.

export const TELEMETRY_SNAPSHOT_BYTES = 392;
const HEADER_BYTES = 40;
const DECK_RECORD_BYTES = 88;
export const DECK_COUNT = 4;

export interface DeckSnapshot {
  playheadFrame: number;
  slipPlayheadFrame: number;
  totalFrames: number;
  loopStartFrame: number;
  loopEndFrame: number;
  effectiveBpm: number;
  pitchRatio: number;
  beatPhase: number;
  barPhase: number;
  currentBeatNumber: number;
  vuPeakLeft: number;
  vuPeakRight: number;
  vuRms: number;
  platterAngleRad: number;
  flags: number;
  activeStemMask: number;
}

export interface TelemetrySnapshot {
  sequenceNumber: number;
  masterClockBpm: number;
  crossfaderPos: number;
  masterVuPeakL: number;
  masterVuPeakR: number;
  masterLimiterGrDb: number;
  dspLoadPercent: number;
  globalFlags: number;
  sampleRate: number;
  decks: DeckSnapshot[];
}

/** Bits of a deck's `flags`, as the engine sets them. */
export const DeckFlags = {
  PLAYING: 1,
  SYNC: 4,
  MASTER: 8,
  SLIP_ACTIVE: 32,
  LOOP_ACTIVE: 64,
  STEMS_READY: 128,
  STEMS_AI_MODEL: 256,
  /** Set by the store in its local copy as soon as a load succeeds, before the engine reports it. */
  TRACK_LOADED: 1024,
  /** SYNC is on but cannot hold: no octave of the track's tempo is within the pitch range of the master's. */
  SYNC_OUT_OF_RANGE: 4096,
  /** SYNC is on but the track has no beat to sync: the deck keeps its pitch. */
  SYNC_NO_BEAT: 8192,
} as const;

/** Bits of the snapshot's `globalFlags`. */
export const GlobalFlags = {
  SANDBOX_ACTIVE: 1,
  /** The program was told that autoplay runs (and not told since that it stopped). */
  AUTOMIX_ACTIVE: 2,
  RECORDING_ACTIVE: 4,
  DSP_GOVERNOR_THROTTLING: 16,
  AUDIO_FALLBACK_ACTIVE: 32,
} as const;

export function defaultDeckSnapshot(): DeckSnapshot {
  return {
    playheadFrame: 0,
    slipPlayheadFrame: 0,
    totalFrames: 0,
    loopStartFrame: -1,
    loopEndFrame: -1,
    effectiveBpm: 128,
    pitchRatio: 1,
    beatPhase: 0,
    barPhase: 0,
    currentBeatNumber: 0,
    vuPeakLeft: 0,
    vuPeakRight: 0,
    vuRms: 0,
    platterAngleRad: 0,
    flags: 0,
    activeStemMask: 31,
  };
}

export function defaultTelemetrySnapshot(): TelemetrySnapshot {
  return {
    sequenceNumber: 0,
    masterClockBpm: 128,
    crossfaderPos: 0,
    masterVuPeakL: 0,
    masterVuPeakR: 0,
    masterLimiterGrDb: 0,
    dspLoadPercent: 0,
    globalFlags: 0,
    sampleRate: 48000,
    decks: Array.from({ length: DECK_COUNT }, defaultDeckSnapshot),
  };
}

/** True when every bit of `bit` is set in `flags`. */
export function hasFlag(flags: number, bit: number): boolean {
  return (flags & bit) === bit;
}

// Every telemetry event is decoded (about 125 a second), so the decoder reads the event's numbers
// straight from the array it arrives as, without copying them into bytes first, and reads 64-bit
// fields as two 32-bit halves rather than through BigInt.
type ByteSource = Uint8Array | ArrayLike<number>;

function u8(bytes: ByteSource, at: number): number {
  return bytes[at]! & 0xff;
}

function u32(bytes: ByteSource, at: number): number {
  return (u8(bytes, at) | (u8(bytes, at + 1) << 8) | (u8(bytes, at + 2) << 16) | (u8(bytes, at + 3) << 24)) >>> 0;
}

function i32(bytes: ByteSource, at: number): number {
  return u32(bytes, at) | 0;
}

function u64(bytes: ByteSource, at: number): number {
  return u32(bytes, at + 4) * 0x1_0000_0000 + u32(bytes, at);
}

function i64(bytes: ByteSource, at: number): number {
  return i32(bytes, at + 4) * 0x1_0000_0000 + u32(bytes, at);
}

// One shared scratch word turns raw bits into floats without allocating.
const scratch = new DataView(new ArrayBuffer(8));

function f32(bytes: ByteSource, at: number): number {
  scratch.setUint32(0, u32(bytes, at), true);
  return scratch.getFloat32(0, true);
}

function f64(bytes: ByteSource, at: number): number {
  scratch.setUint32(0, u32(bytes, at), true);
  scratch.setUint32(4, u32(bytes, at + 4), true);
  return scratch.getFloat64(0, true);
}

function decodeDeck(bytes: ByteSource, at: number): DeckSnapshot {
  return {
    playheadFrame: f64(bytes, at),
    slipPlayheadFrame: f64(bytes, at + 8),
    totalFrames: u64(bytes, at + 16),
    loopStartFrame: i64(bytes, at + 24),
    loopEndFrame: i64(bytes, at + 32),
    effectiveBpm: f32(bytes, at + 40),
    pitchRatio: f32(bytes, at + 44),
    beatPhase: f32(bytes, at + 48),
    barPhase: f32(bytes, at + 52),
    currentBeatNumber: i32(bytes, at + 56),
    vuPeakLeft: f32(bytes, at + 60),
    vuPeakRight: f32(bytes, at + 64),
    vuRms: f32(bytes, at + 68),
    platterAngleRad: f32(bytes, at + 72),
    flags: u32(bytes, at + 76),
    activeStemMask: u32(bytes, at + 80),
  };
}

/**
 * Decodes one snapshot from a byte array or from the array of numbers that the telemetry event
 * carries. Throws a RangeError when fewer than 392 bytes arrive; extra bytes are not read.
 */
export function decodeTelemetry(bytes: ByteSource): TelemetrySnapshot {
  if (bytes.length < TELEMETRY_SNAPSHOT_BYTES) {
    throw new RangeError(`Telemetry snapshot has ${bytes.length} bytes, expected ${TELEMETRY_SNAPSHOT_BYTES}`);
  }
  const decks: DeckSnapshot[] = [];
  for (let deck = 0; deck < DECK_COUNT; deck++) decks.push(decodeDeck(bytes, HEADER_BYTES + DECK_RECORD_BYTES * deck));
  return {
    sequenceNumber: u64(bytes, 0),
    masterClockBpm: f32(bytes, 8),
    crossfaderPos: f32(bytes, 12),
    masterVuPeakL: f32(bytes, 16),
    masterVuPeakR: f32(bytes, 20),
    masterLimiterGrDb: f32(bytes, 24),
    dspLoadPercent: f32(bytes, 28),
    globalFlags: u32(bytes, 32),
    sampleRate: u32(bytes, 36),
    decks,
  };
}
