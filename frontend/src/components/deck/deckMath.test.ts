import { describe, expect, it } from "vitest";
import { beatCountLabel, loopButtonLabel, loopLengthBeats, nextPitchRange, pitchPercentLabel, pitchRangeLabel, pitchSliderFromRatio, remainingLabel, sliceTargetFrame, stemMacro, tempoLabel } from "./deckMath";

describe("pitch range button", () => {
  it("steps ±8% → ±16% → ±50% → ±100% → ±6% → ±8%", () => {
    const seen: string[] = [];
    let range = 0.08;
    for (let i = 0; i < 6; i++) {
      seen.push(pitchRangeLabel(range));
      range = nextPitchRange(range);
    }
    expect(seen).toEqual(["±8%", "±16%", "±50%", "±100%", "±6%", "±8%"]);
  });
  it("sends a value not in the list to ±6%", () => {
    expect(nextPitchRange(0.1)).toBe(0.06);
  });
});

describe("deck readouts", () => {
  it.each([
    // engine ratio, readout, thumb at ±8 %
    [1, "+0.0%", 0],
    [1.016, "+1.6%", 0.2],
    [0.98, "-2.0%", -0.25],
    [0.999999, "+0.0%", -0.0000125],
    [128 / 120, "+6.7%", 0.8333], // synced from 120 to 128 BPM
    [1.5, "+50.0%", 1], // beyond the range: the thumb stops at its end
  ])("engine ratio %f reads %s with the thumb at %f", (ratio, text, slider) => {
    expect(pitchPercentLabel(ratio)).toBe(text);
    expect(pitchSliderFromRatio(ratio, 0.08)).toBeCloseTo(slider, 4);
  });

  it.each([
    // playhead, rate, duration, totalFrames, expected
    [0, 44100, 5.3, 0, "-00:05.3"],
    [44100 * 10, 44100, 75.25, 0, "-01:05.3"],
    [0, undefined, undefined, 44100 * 30, "-00:30.0"], // no track: 44100 and totalFrames
    [44100 * 40, 44100, 30, 0, "-00:00.0"], // past the end
    [0, 48000, 59.97, 0, "-01:00.0"], // rounding carries into the minutes
  ])("playhead %f at %s Hz, %s s, %f frames leaves %s", (playhead, rate, duration, total, text) => {
    expect(remainingLabel(playhead, rate, duration, total)).toBe(text);
  });

  it("shows the engine tempo, else the track's, else 128; an empty deck shows none", () => {
    expect(tempoLabel(126.04, { bpm: 128 })).toBe("126.0");
    expect(tempoLabel(0, { bpm: 96 })).toBe("96.0");
    expect(tempoLabel(undefined, { bpm: 0 })).toBe("--"); // no beat: no made-up tempo
    expect(tempoLabel(128, { bpm: 0 })).toBe("--"); // nor the engine's grid-less 128
    expect(tempoLabel(128, null)).toBe("--");
  });
});

describe("the loop readout", () => {
  const track = { sample_rate: 44100, bpm: 120 };
  // At 120 BPM and 44.1 kHz a beat is 22050 frames.
  const loop = (beats: number, extra: Partial<{ effectiveBpm: number; pitchRatio: number }> = {}) => ({
    loopStartFrame: 44100,
    loopEndFrame: 44100 + beats * 22050,
    effectiveBpm: 120,
    pitchRatio: 1,
    ...extra,
  });

  it.each([
    ["a 4-beat loop", loop(4), 4, "4B LOOP"],
    ["x2 of it", loop(8), 8, "8B LOOP"],
    ["/2 twice", loop(1), 1, "1B LOOP"],
    ["a 1/8 roll", loop(0.125), 0.125, "1/8B LOOP"],
    // Played 10 % faster the engine reports 132 BPM: the grid's beats still count.
    ["a 16-beat loop on a pitched deck", loop(16, { effectiveBpm: 132, pitchRatio: 1.1 }), 16, "16B LOOP"],
    ["a loop of no set length", loop(3), 3, "3B LOOP"],
  ])("%s reads %s", (_, deck, beats, label) => {
    expect(loopLengthBeats(deck, track)).toBe(beats);
    expect(loopButtonLabel(loopLengthBeats(deck, track))).toBe(label);
  });

  it("without a loop the button names the 4 beats it sets", () => {
    expect(loopLengthBeats({ loopStartFrame: -1, loopEndFrame: -1, effectiveBpm: 120, pitchRatio: 1 }, track)).toBeNull();
    expect(loopButtonLabel(null)).toBe("4B LOOP");
  });
});

describe("pads", () => {
  it("writes beat counts below 1 as fractions", () => {
    expect([0.125, 0.25, 0.5, 1, 16].map(beatCountLabel)).toEqual(["1/8", "1/4", "1/2", "1", "16"]);
  });

  it("applies the stem macros; INST ONLY toggles the vocal", () => {
    expect(stemMacro("ACAPELLA", [false, false, false, false, false])).toEqual([false, true, true, true, true]);
    expect(stemMacro("INST ONLY", [false, true, true, true, true])).toEqual([true, false, false, false, false]);
    expect(stemMacro("INST ONLY", [true, false, false, false, false])).toEqual([false, false, false, false, false]);
    expect(stemMacro("ALL ON", [true, true, false, true, false])).toEqual([false, false, false, false, false]);
  });

  it.each([
    // slice, playhead, rate, bpm, target
    [3, 200000, 44100, 120, 242550], // second 8-beat window starts at 176400; + 3 × 22050
    [0, 0, 44100, 120, 0],
    [7, 0, 44100, 120, 154350],
    [1, 100, undefined, undefined, 20672], // 44100 Hz and 128 BPM: one beat is 20671.875 frames
  ])("slice %i from playhead %f (%s Hz, %s BPM) jumps to %f", (slice, playhead, rate, bpm, target) => {
    expect(sliceTargetFrame(slice, playhead, rate, bpm)).toBe(target);
  });
});
