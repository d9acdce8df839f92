import { describe, expect, it } from "vitest";
import { keyInputToCamelot, shiftedCamelot } from "./musicalKey";

describe("typed keys", () => {
  it.each([
    ["8A", "8A"],
    [" 12b ", "12B"],
    ["+8a", "8A"],
    ["Am", "8A"],
    ["A minor", "8A"],
    ["C", "8B"],
    ["c major", "8B"],
    ["F#m", "11A"],
    ["Gbm", "11A"],
    ["Db", "3B"],
    ["Bbm", "3A"],
    ["E", "12B"],
    ["Cm", "5A"],
    ["B", "1B"],
  ])("%j reads as %s", (typed, camelot) => {
    expect(keyInputToCamelot(typed)).toBe(camelot);
  });

  it.each(["banana", "zz", "0A", "13B", "8C", "H", "Am7", ""])("%j is no key", (typed) => {
    expect(keyInputToCamelot(typed)).toBeNull();
  });
});

describe("key shift", () => {
  it.each([
    ["8A", 0, "8A"],
    ["8A", 1, "3A"], // A minor up a semitone is B-flat minor
    ["8A", 2, "10A"], // B minor
    ["8B", 7, "9B"], // C up a fifth is G
    ["8B", -7, "7B"], // down a fifth is F
    ["1B", -1, "6B"], // B down a semitone is B-flat
    ["12A", 12, "12A"],
  ])("%s shifted %i semitones is %s", (key, semitones, shifted) => {
    expect(shiftedCamelot(key, semitones)).toBe(shifted);
  });

  it("leaves a key it cannot read as it is", () => {
    expect(shiftedCamelot("", 2)).toBe("");
    expect(shiftedCamelot("BANANA", 2)).toBe("BANANA");
  });
});
