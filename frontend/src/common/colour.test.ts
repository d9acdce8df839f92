import { describe, expect, it } from "vitest";
import { CRATE_DEFAULT_COLOUR, shownColour } from "./colour";

describe("a kept colour as the page shows it", () => {
  it.each([
    ["#10B981", "#10B981"],
    ["#abcdef", "#abcdef"],
    ["url(http://127.0.0.1:9/x)", CRATE_DEFAULT_COLOUR],
    ["red", CRATE_DEFAULT_COLOUR],
    ["#abc", CRATE_DEFAULT_COLOUR],
    ["#10B981; background: url(x)", CRATE_DEFAULT_COLOUR],
    ["", CRATE_DEFAULT_COLOUR],
    [null, CRATE_DEFAULT_COLOUR],
    [7, CRATE_DEFAULT_COLOUR],
  ])("%j shows as %s", (stored, shown) => {
    expect(shownColour(stored, CRATE_DEFAULT_COLOUR)).toBe(shown);
  });
});
