import { describe, expect, it } from "vitest";
import { defaultFxUnits, fxParamWrites } from "../../store/mixerState";
import { beatDivisionLabel, fxChipText, fxName, fxPatch, replaceSlot } from "./fxModel";

describe("FX ribbon texts", () => {
  it("names the defaults on the chips", () => {
    const [u1, u2] = defaultFxUnits();
    expect([fxChipText(0, u1!), fxChipText(1, u2!)]).toEqual(["FX1: Beat Echo (0.5B)", "FX2: Dub Tape (0.5B)"]);
    expect([1, 8, 0].map(fxName)).toEqual(["Beat Echo", "Spiral", "None"]);
    expect([0.25, 1, 4].map(beatDivisionLabel)).toEqual(["0.25 Beats", "1 Beat", "4 Beats"]);
  });
});

describe("what a unit change sends", () => {
  it("sends the whole unit on its first change, then only what changed", () => {
    const sent = [false, false];
    const unit = defaultFxUnits()[0]!;
    const first = { ...unit, deckMask: 3 };
    const writes = fxParamWrites(fxPatch(sent, 0, first, { deckMask: 3 }), first);
    expect(writes).toEqual([
      ["Enabled", 0],
      ["WetDry", 0.45],
      ["BeatDivision", 0.5],
      ["DeckAssignMask", 3],
      ["Slot1Enabled", 1], ["Slot1Type", 1], ["Slot1Param", 0.55],
      ["Slot2Enabled", 0], ["Slot2Type", 2], ["Slot2Param", 0.45],
      ["Slot3Enabled", 0], ["Slot3Type", 3], ["Slot3Param", 0.35],
    ]);
    const slots = replaceSlot(first.slots, 1, { fxType: 8 });
    const second = { ...first, slots };
    expect(fxParamWrites(fxPatch(sent, 0, second, { slots }), second)).toEqual([
      ["Slot1Enabled", 1], ["Slot1Type", 1], ["Slot1Param", 0.55],
      ["Slot2Enabled", 0], ["Slot2Type", 8], ["Slot2Param", 0.45],
      ["Slot3Enabled", 0], ["Slot3Type", 3], ["Slot3Param", 0.35],
    ]);
    // Unit 2 has not been touched yet: its first change is whole too.
    expect(Object.keys(fxPatch(sent, 1, defaultFxUnits()[1]!, { enabled: true }))).toHaveLength(5);
  });
});
