import { describe, expect, it } from "vitest";
import { isolated } from "./bidi";

describe("a name inside a sentence of the page's", () => {
  it.each([
    ["Second Wind.flac", "Second Wind.flac"],
    ["Track\u202Ecalf.exe", "\u2068Track\u202Ecalf.exe\u2069"],
    ["שלום", "\u2068שלום\u2069"],
    ["Mix \u2067x", "\u2068Mix \u2067x\u2069"],
    ["", ""],
  ])("%j is shown as %j", (name, shown) => {
    expect(isolated(name)).toBe(shown);
  });
});
