import { describe, expect, it } from "vitest";
import { arcPath, faderFraction, faderValueAt, jogDelta, jogVelocity, knobAngleDeg, knobDragValue, sliderKeyValue } from "./controlMath";

describe("knob drag", () => {
  it.each([
    // start, dy upwards (px), shift, bipolar, expected
    [0.5, 100, false, false, 1.0], // 0.67 of the range, clamped at the top
    [0.5, 100, true, false, 0.62], // fine step: +0.12, no snap back to 0.5
    [0.5, 2, false, false, 0.5], // within 0.022 of neutral: neutral
    [0.5, 2, true, false, 0.5024], // fine drags never snap
    [0.0, -50, false, false, 0], // clamped at the bottom
    [0, 10, false, true, 0.134], // bipolar span is 2
    [0.3, -22, false, true, 0], // 0.0052 is within 0.022 of 0 → 0
  ])("from %f dragged %f px up (shift %s, bipolar %s) reads %f", (start, dy, shift, bipolar, expected) => {
    expect(knobDragValue(start, 200, 200 - dy, shift, bipolar)).toBeCloseTo(expected, 6);
  });

  it("maps the range onto −135°…+135°", () => {
    expect(knobAngleDeg(0, false)).toBe(-135);
    expect(knobAngleDeg(0.5, false)).toBe(0);
    expect(knobAngleDeg(1, true)).toBe(135);
    expect(knobAngleDeg(-1, true)).toBe(-135);
  });

  it("draws arcs about the view's centre", () => {
    expect(arcPath(16, 0, 90)).toBe("M 22.000 6.000 A 16 16 0 0 1 38.000 22.000");
    expect(arcPath(16, -135, 135)).toContain(" 0 1 1 ");
  });
});

describe("fader position", () => {
  const box = { left: 10, top: 100, width: 200, height: 100 };
  it.each([
    // orientation, inverted, min, max, x, y, expected
    ["vertical", false, 0, 1, 0, 100, 1],
    ["vertical", false, 0, 1, 0, 175, 0.25],
    ["vertical", false, 0, 1, 0, 400, 0],
    ["vertical", true, -1, 1, 0, 100, -1], // inverted pitch fader: top end is −1
    ["vertical", true, -1, 1, 0, 200, 1],
    ["vertical", true, -1, 1, 0, 152, 0], // 0.04 from the centre: the detent
    ["horizontal", false, -1, 1, 60, 0, -0.5],
    ["horizontal", false, -1, 1, 112, 0, 0], // within 2.5 % of the range from the centre
    ["horizontal", false, -1, 1, 116, 0, 0.06],
    ["horizontal", false, 0, 1, 112, 0, 0.51], // no detent when the range does not span zero
  ] as const)("%s (inverted %s) %f…%f at (%f, %f) reads %f", (orientation, inverted, min, max, x, y, expected) => {
    expect(faderValueAt({ orientation, inverted, min, max }, box, x, y)).toBeCloseTo(expected, 6);
  });

  it("places the handle by the value's share of the range", () => {
    expect(faderFraction(0, -1, 1)).toBe(0.5);
    expect(faderFraction(5, 0, 1)).toBe(1);
  });
});

describe("jog wheel", () => {
  it.each([
    [3.1, -3.1, 2 * Math.PI - 6.2], // across ±π: a small forward step, not −6.2
    [-3.1, 3.1, -(2 * Math.PI - 6.2)],
    [0, 0.5, 0.5],
  ])("from %f to %f rad turns %f", (from, to, delta) => {
    expect(jogDelta(from, to)).toBeCloseTo(delta, 9);
  });

  it.each([
    [2 * Math.PI - 6.2, 2.329], // about 2.33, not −6
    [0.5, 6], // 14 before the clamp
    [-1, -6],
    [0.1, 2.8],
  ])("a step of %f rad sends %f", (delta, velocity) => {
    expect(jogVelocity(delta)).toBeCloseTo(velocity, 3);
  });
});

describe("the slider keys of knobs and faders", () => {
  it.each([
    // key, value, min, max, after
    ["ArrowUp", 0.5, 0, 1, 0.51],
    ["ArrowRight", 0.5, 0, 1, 0.51],
    ["ArrowDown", 0.5, 0, 1, 0.49],
    ["ArrowLeft", 0, -1, 1, -0.02],
    ["PageUp", 0.5, 0, 1, 0.6],
    ["PageDown", 0, -1, 1, -0.2],
    ["PageUp", 0.95, 0, 1, 1],
    ["ArrowDown", 0, 0, 1.5, 0],
    ["Home", 0.3, -1, 1, -1],
    ["End", 0.3, 0, 1.5, 1.5],
  ])("%s from %f in %f…%f gives %f", (key, value, min, max, after) => {
    expect(sliderKeyValue(key, value, min, max)).toBe(after);
  });

  it("ten fine steps make one coarse step exactly, and other keys do nothing", () => {
    let value = 0.5;
    for (let i = 0; i < 10; i++) value = sliderKeyValue("ArrowUp", value, 0, 1)!;
    expect(value).toBe(sliderKeyValue("PageUp", 0.5, 0, 1));
    expect(sliderKeyValue("a", 0.5, 0, 1)).toBeNull();
    expect(sliderKeyValue("Enter", 0.5, 0, 1)).toBeNull();
  });
});
