import { describe, expect, it } from "vitest";
import { namedCurve, eqValueText, filterValueText, vuHold, vuLevel, vuLitSegments, vuSegmentRect } from "./mixerMath";

describe("mixer value texts", () => {
  it.each([
    [0.01, "KILL"],
    [0.02, "-11.5dB"],
    [0.25, "-6.0dB"],
    [0.5, "+0.0dB"],
    [1, "+12.0dB"],
  ])("EQ %f reads %s", (value, text) => {
    expect(eqValueText(value)).toBe(text);
  });

  it.each([
    [-0.02, "FLAT"],
    [0.029, "FLAT"],
    [-0.5, "L50"],
    [0.2, "H20"],
    [1, "H100"],
  ])("FLT %f reads %s", (value, text) => {
    expect(filterValueText(value)).toBe(text);
  });

  it.each([
    [0, "SMOOTH"],
    [0.5000001, "CLUB"],
    [1, "SCRATCH"],
    [0.25, null],
    [0.49, null],
    [Number.NaN, null],
  ])("curve %f is the named curve %s", (value, label) => {
    expect(namedCurve(value)).toBe(label);
  });
});

describe("level meter", () => {
  it.each([
    [1.0, 14],
    [0.5, 11], // −6.02 dBFS: the twelfth segment needs −6 dBFS
    [0.0001, 0],
    [0, 0],
    [Number.NaN, 0],
    [2, 14],
  ])("a peak of %f lights %i segments", (peak, lit) => {
    expect(vuLitSegments(vuLevel(peak))).toBe(lit);
  });

  it("holds a peak and lets it fall by 4 % per frame", () => {
    let held = vuHold(vuLevel(1), 0);
    held = vuHold(0, held);
    expect(held).toBeCloseTo(0.96, 9);
    expect(vuLitSegments(held)).toBe(13);
  });

  it("stacks 14 segments with 1.5 px gaps, segment k's top at height − 1.5 − (k + 1) × (segment + gap)", () => {
    const bottom = vuSegmentRect(0, 0, 110);
    const top = vuSegmentRect(1, 13, 110);
    expect(bottom.height).toBeCloseTo((110 - 22.5) / 14, 9);
    expect(bottom.y + bottom.height).toBeCloseTo(107, 9);
    expect(top.y).toBeCloseTo(0, 9);
    expect([bottom.x, top.x, top.width]).toEqual([1, 8.5, 6]);
  });
});
