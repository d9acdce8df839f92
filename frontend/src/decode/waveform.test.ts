import { describe, expect, it } from "vitest";
import { parseWaveform, placeholderWaveform } from "./waveform";

interface FileShape {
  sampleRate: number;
  totalFrames: number;
  detailBins: number;
  overviewLevels: number[];
  /** Cut the file to this many bytes. */
  length?: number;
}

/** A .qvwf file: 64-byte header, then detail bins, then overview bins whose loudness bytes hold the level. */
function waveformFile({ sampleRate, totalFrames, detailBins, overviewLevels, length }: FileShape): Uint8Array {
  const full = 64 + 6 * (detailBins + overviewLevels.length);
  const bytes = new Uint8Array(full);
  const view = new DataView(bytes.buffer);
  bytes.set([81, 86, 87, 70]);
  view.setUint32(8, sampleRate, true);
  view.setUint32(12, detailBins, true);
  view.setBigUint64(16, BigInt(totalFrames), true);
  view.setUint32(32, overviewLevels.length, true);
  for (let d = 0; d < detailBins; d++) bytes[64 + 6 * d] = d % 256;
  overviewLevels.forEach((level, bin) => {
    const at = 64 + 6 * (detailBins + bin);
    bytes.set([200, 200, 200, level, level, level], at);
  });
  return length === undefined ? bytes : bytes.slice(0, length);
}

const levels = (count: number, loud: (bin: number) => boolean) =>
  Array.from({ length: count }, (_, bin) => (loud(bin) ? 100 : 0));

describe("parseWaveform", () => {
  it("reads the header and hands out views into the file's own bytes", () => {
    const file = waveformFile({ sampleRate: 44100, totalFrames: 441000, detailBins: 4410, overviewLevels: levels(10, () => true) });
    const waveform = parseWaveform(file);
    expect(waveform).toMatchObject({ sampleRate: 44100, detailBinCount: 4410, totalFrames: 441000, overviewBinCount: 10 });
    expect(waveform.detailBytes.length).toBe(6 * 4410);
    expect(waveform.overviewBytes.length).toBe(60);
    expect(waveform.detailBytes.buffer).toBe(file.buffer);
    expect(waveform.overviewBytes.buffer).toBe(file.buffer);
    expect(waveform.detailBytes[6]).toBe(1);
    expect([...waveform.overviewBytes.subarray(0, 6)]).toEqual([200, 200, 200, 100, 100, 100]);
  });

  // 240 s at 44.1 kHz with 1200 overview bins: each bin is 0.2 s.
  const track240 = (loud: (bin: number) => boolean) =>
    parseWaveform(waveformFile({ sampleRate: 44100, totalFrames: 240 * 44100, detailBins: 0, overviewLevels: levels(1200, loud) }));

  it.each([
    { case: "first loud bin 100, last loud bin 1099", loud: (b: number) => b >= 100 && b <= 1099, intro: 20, outro: 220 },
    { case: "no loud bin in the first quarter", loud: (b: number) => b >= 300 && b <= 1099, intro: 0, outro: 220 },
    { case: "loud only before bin 780", loud: (b: number) => b >= 100 && b < 780, intro: 20, outro: 240 },
    { case: "loud to the last bin", loud: () => true, intro: 0, outro: 240 },
  ])("finds intro and outro: $case", ({ loud, intro, outro }) => {
    const waveform = track240(loud);
    expect(waveform.introEndSec).toBeCloseTo(intro, 9);
    expect(waveform.outroStartSec).toBeCloseTo(outro, 9);
  });

  it("uses the level thresholds 28 for the intro and 22 for the outro", () => {
    const file = waveformFile({
      sampleRate: 44100,
      totalFrames: 240 * 44100,
      detailBins: 0,
      overviewLevels: Array.from({ length: 1200 }, (_, b) => (b === 50 ? 27 : b === 60 ? 28 : b === 1000 ? 22 : b === 1100 ? 21 : 0)),
    });
    const waveform = parseWaveform(file);
    expect(waveform.introEndSec).toBeCloseTo(12, 9);
    expect(waveform.outroStartSec).toBeCloseTo(200.2, 9);
  });

  it.each([
    { case: "a 10.0 s track", sampleRate: 44100, totalFrames: 441000, intro: 0, outro: 10 },
    { case: "a sample rate of 0", sampleRate: 0, totalFrames: 441000, intro: 0, outro: 0 },
  ])("detects nothing for $case", ({ sampleRate, totalFrames, intro, outro }) => {
    const waveform = parseWaveform(waveformFile({ sampleRate, totalFrames, detailBins: 0, overviewLevels: levels(100, (b) => b > 5) }));
    expect(waveform.introEndSec).toBe(intro);
    expect(waveform.outroStartSec).toBe(outro);
  });

  it("gives shorter views, not an exception, for a file whose bins stop early", () => {
    const file = waveformFile({ sampleRate: 44100, totalFrames: 240 * 44100, detailBins: 0, overviewLevels: levels(1200, () => true), length: 64 + 100 });
    const waveform = parseWaveform(file);
    expect(waveform.overviewBinCount).toBe(1200);
    expect(waveform.overviewBytes.length).toBe(100);
    expect(waveform.detailBytes.length).toBe(0);
    // The bins that are there are loud from the start; the missing end reads as silence.
    expect(waveform.introEndSec).toBe(0);
    expect(waveform.outroStartSec).toBe(240);

    const detailCut = parseWaveform(waveformFile({ sampleRate: 44100, totalFrames: 441000, detailBins: 100, overviewLevels: levels(10, () => true), length: 64 + 30 }));
    expect(detailCut.detailBytes.length).toBe(30);
    expect(detailCut.overviewBytes.length).toBe(0);
  });

  it("fails on a file shorter than its header", () => {
    expect(() => parseWaveform(new Uint8Array(63))).toThrow(RangeError);
    expect(() => parseWaveform(new Uint8Array(64))).not.toThrow();
  });
});

describe("placeholderWaveform", () => {
  it("is a 30 s pattern at 44.1 kHz with 13230 detail and 1200 overview bins", () => {
    const waveform = placeholderWaveform(128);
    expect(waveform).toMatchObject({
      sampleRate: 44100,
      detailBinCount: 13230,
      totalFrames: 1_323_000,
      overviewBinCount: 1200,
      introEndSec: 0,
      outroStartSec: 29,
    });
    expect(waveform.detailBytes.length).toBe(13230 * 6);
    expect(waveform.overviewBytes.length).toBe(1200 * 6);
  });

  it("cuts each byte to a whole number: detail bin 0 at 120 BPM", () => {
    // a = 240, b = 92.5, c = 65 at t = 0; the second set is 0.7a, 0.7b (64.75) and 0.6c.
    expect([...placeholderWaveform(120).detailBytes.subarray(0, 6)]).toEqual([240, 92, 65, 168, 64, 39]);
  });

  it("marks the middle of each beat and copies detail bins into the overview", () => {
    const waveform = placeholderWaveform(120);
    // At 120 BPM a beat is 0.5 s; bin 123 (t = 0.2789 s) is at phase 0.558, inside 0.48 to 0.65.
    expect(waveform.detailBytes[123 * 6 + 2]).toBe(210);
    expect(waveform.detailBytes[123 * 6 + 5]).toBe(126);
    // Overview bin 600 copies detail bin floor(600 / 1200 × 13230) = 6615.
    expect([...waveform.overviewBytes.subarray(600 * 6, 601 * 6)]).toEqual([...waveform.detailBytes.subarray(6615 * 6, 6616 * 6)]);
  });
});
