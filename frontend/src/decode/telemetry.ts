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
} as const;

/** Bits of the snapshot's `globalFlags`. */
export const GlobalFlags = {
  SANDBOX_ACTIVE: 1,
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

function decodeDeck(view: DataView, at: number): DeckSnapshot {
  return {
    playheadFrame: view.getFloat64(at, true),
    slipPlayheadFrame: view.getFloat64(at + 8, true),
    totalFrames: Number(view.getBigUint64(at + 16, true)),
    loopStartFrame: Number(view.getBigInt64(at + 24, true)),
    loopEndFrame: Number(view.getBigInt64(at + 32, true)),
    effectiveBpm: view.getFloat32(at + 40, true),
    pitchRatio: view.getFloat32(at + 44, true),
    beatPhase: view.getFloat32(at + 48, true),
    barPhase: view.getFloat32(at + 52, true),
    currentBeatNumber: view.getInt32(at + 56, true),
    vuPeakLeft: view.getFloat32(at + 60, true),
    vuPeakRight: view.getFloat32(at + 64, true),
    vuRms: view.getFloat32(at + 68, true),
    platterAngleRad: view.getFloat32(at + 72, true),
    flags: view.getUint32(at + 76, true),
    activeStemMask: view.getUint32(at + 80, true),
  };
}

/**
 * Decodes one snapshot from a byte array or from the array of numbers that the telemetry event
 * carries. Throws a RangeError when fewer than 392 bytes arrive; extra bytes are not read.
 */
export function decodeTelemetry(bytes: Uint8Array | ArrayLike<number>): TelemetrySnapshot {
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  if (data.length < TELEMETRY_SNAPSHOT_BYTES) {
    throw new RangeError(`Telemetry snapshot has ${data.length} bytes, expected ${TELEMETRY_SNAPSHOT_BYTES}`);
  }
  const view = new DataView(data.buffer, data.byteOffset, TELEMETRY_SNAPSHOT_BYTES);
  const decks: DeckSnapshot[] = [];
  for (let deck = 0; deck < DECK_COUNT; deck++) decks.push(decodeDeck(view, HEADER_BYTES + DECK_RECORD_BYTES * deck));
  return {
    sequenceNumber: Number(view.getBigUint64(0, true)),
    masterClockBpm: view.getFloat32(8, true),
    crossfaderPos: view.getFloat32(12, true),
    masterVuPeakL: view.getFloat32(16, true),
    masterVuPeakR: view.getFloat32(20, true),
    masterLimiterGrDb: view.getFloat32(24, true),
    dspLoadPercent: view.getFloat32(28, true),
    globalFlags: view.getUint32(32, true),
    sampleRate: view.getUint32(36, true),
    decks,
  };
}
