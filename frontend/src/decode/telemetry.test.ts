import { describe, expect, it } from "vitest";
import { decodeTelemetry, DeckFlags, defaultTelemetrySnapshot, GlobalFlags, TELEMETRY_SNAPSHOT_BYTES } from "./telemetry";

/** A snapshot written field by field at the engine's offsets, little-endian. */
function engineSnapshot(): Uint8Array {
  const bytes = new Uint8Array(TELEMETRY_SNAPSHOT_BYTES);
  const view = new DataView(bytes.buffer);
  view.setBigUint64(0, 123456789012n, true);
  view.setFloat32(8, 126.5, true);
  view.setFloat32(12, -0.25, true);
  view.setFloat32(16, 0.5, true);
  view.setFloat32(20, 0.75, true);
  view.setFloat32(24, -3, true);
  view.setFloat32(28, 12.5, true);
  view.setUint32(32, GlobalFlags.SANDBOX_ACTIVE | GlobalFlags.RECORDING_ACTIVE | GlobalFlags.AUDIO_FALLBACK_ACTIVE, true);
  view.setUint32(36, 44100, true);
  for (let deck = 0; deck < 4; deck++) {
    const at = 40 + 88 * deck;
    view.setFloat64(at, 1000.5 + deck, true);
    view.setFloat64(at + 8, 2000.25, true);
    view.setBigUint64(at + 16, 10_584_000n + BigInt(deck), true);
    view.setBigInt64(at + 24, deck === 2 ? 4410n : -1n, true);
    view.setBigInt64(at + 32, deck === 2 ? 8820n : -1n, true);
    view.setFloat32(at + 40, 128, true);
    view.setFloat32(at + 44, 1.0625, true);
    view.setFloat32(at + 48, 0.25, true);
    view.setFloat32(at + 52, 0.5, true);
    view.setInt32(at + 56, -3 + deck, true);
    view.setFloat32(at + 60, 0.125, true);
    view.setFloat32(at + 64, 0.375, true);
    view.setFloat32(at + 68, 0.0625, true);
    view.setFloat32(at + 72, 3.5, true);
    view.setUint32(at + 76, deck === 1 ? DeckFlags.PLAYING | DeckFlags.MASTER : 0, true);
    view.setUint32(at + 80, 0b10101, true);
    // Bytes 84 to 87 are spare: garbage there must change nothing.
    view.setUint32(at + 84, 0xffffffff, true);
  }
  return bytes;
}

describe("decodeTelemetry", () => {
  it("reads the header and every deck field at its offset", () => {
    const snapshot = decodeTelemetry(engineSnapshot());
    expect(snapshot).toMatchObject({
      sequenceNumber: 123456789012,
      masterClockBpm: 126.5,
      crossfaderPos: -0.25,
      masterVuPeakL: 0.5,
      masterVuPeakR: 0.75,
      masterLimiterGrDb: -3,
      dspLoadPercent: 12.5,
      globalFlags: 1 | 4 | 32,
      sampleRate: 44100,
    });
    expect(snapshot.decks).toHaveLength(4);
    expect(snapshot.decks[2]).toEqual({
      playheadFrame: 1002.5,
      slipPlayheadFrame: 2000.25,
      totalFrames: 10_584_002,
      loopStartFrame: 4410,
      loopEndFrame: 8820,
      effectiveBpm: 128,
      pitchRatio: 1.0625,
      beatPhase: 0.25,
      barPhase: 0.5,
      currentBeatNumber: -1,
      vuPeakLeft: 0.125,
      vuPeakRight: 0.375,
      vuRms: 0.0625,
      platterAngleRad: 3.5,
      flags: 0,
      activeStemMask: 21,
    });
    expect(snapshot.decks[0]!.loopStartFrame).toBe(-1);
    expect(snapshot.decks[1]!.flags).toBe(DeckFlags.PLAYING | DeckFlags.MASTER);
  });

  it("reads the event's array of numbers like a byte array, and a view into a larger buffer", () => {
    const bytes = engineSnapshot();
    expect(decodeTelemetry(Array.from(bytes))).toEqual(decodeTelemetry(bytes));
    const padded = new Uint8Array(TELEMETRY_SNAPSHOT_BYTES + 8);
    padded.set(bytes, 8);
    expect(decodeTelemetry(padded.subarray(8))).toEqual(decodeTelemetry(bytes));
  });

  it("fails on a payload shorter than a snapshot", () => {
    expect(() => decodeTelemetry(new Uint8Array(391))).toThrow(RangeError);
  });

  it("names the engine's flag bits", () => {
    // The engine's deck and global flag bits (audio/deck/deck_telemetry.h, audio/telemetry_snapshot.h).
    expect(DeckFlags).toEqual({
      PLAYING: 1 << 0,
      SYNC: 1 << 2,
      MASTER: 1 << 3,
      SLIP_ACTIVE: 1 << 5,
      LOOP_ACTIVE: 1 << 6,
      STEMS_READY: 1 << 7,
      STEMS_AI_MODEL: 1 << 8,
      TRACK_LOADED: 1 << 10,
      SYNC_OUT_OF_RANGE: 1 << 12,
      SYNC_NO_BEAT: 1 << 13,
    });
    expect(GlobalFlags).toEqual({
      SANDBOX_ACTIVE: 1 << 0,
      AUTOMIX_ACTIVE: 1 << 1,
      RECORDING_ACTIVE: 1 << 2,
      DSP_GOVERNOR_THROTTLING: 1 << 4,
      AUDIO_FALLBACK_ACTIVE: 1 << 5,
    });
  });
});

describe("defaultTelemetrySnapshot", () => {
  it("starts at 128 BPM and 48 kHz with four stopped decks, no loop and all stems", () => {
    const snapshot = defaultTelemetrySnapshot();
    expect(snapshot).toMatchObject({ masterClockBpm: 128, sampleRate: 48000, sequenceNumber: 0, globalFlags: 0 });
    expect(snapshot.decks).toHaveLength(4);
    for (const deck of snapshot.decks) {
      expect(deck).toMatchObject({ loopStartFrame: -1, loopEndFrame: -1, effectiveBpm: 128, pitchRatio: 1, flags: 0, activeStemMask: 31 });
    }
    // Fresh records: writing one deck must not reach another snapshot's.
    snapshot.decks[0]!.flags = 1;
    expect(defaultTelemetrySnapshot().decks[0]!.flags).toBe(0);
  });
});
