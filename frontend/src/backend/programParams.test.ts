import { describe, expect, it } from "vitest";
import { fakeProgram } from "./fakeProgram";
import { programParamsOf } from "./programParams";

const lists = (deck: Record<string, unknown> = {}) => ({
  global: { CrossfaderPos: -1, MasterVolume: 0.85 },
  decks: [deck, {}, {}, {}],
  fx: [{}, {}],
});

describe("the program's parameters as read", () => {
  it("keeps finite numbers and leaves out what is not one", () => {
    expect(programParamsOf(lists({ KeyShiftSemitones: 3, EqLow: null, EqHigh: "0.5" }))).toEqual({
      global: { CrossfaderPos: -1, MasterVolume: 0.85 },
      decks: [{ KeyShiftSemitones: 3 }, {}, {}, {}],
      fx: [{}, {}],
    });
  });

  it.each([
    ["null", null],
    ["no global list", { ...lists(), global: [] }],
    ["three decks", { ...lists(), decks: [{}, {}, {}] }],
    ["a deck that is no record", { ...lists(), decks: [{}, 5, {}, {}] }],
    ["no FX lists", { ...lists(), fx: undefined }],
  ])("reads %s as no answer", (_, answer) => {
    expect(programParamsOf(answer)).toBeNull();
  });
});

describe("a read against the page's own writes", () => {
  it("leaves out a parameter the page wrote after asking, and keeps one it wrote before", async () => {
    const answer = { global: { CrossfaderPos: 0, MasterVolume: 0.5 }, decks: [{ EqLow: 0.5 }, {}, {}, {}], fx: [{ WetDry: 0.45 }, {}] };
    const program = fakeProgram({ get_params: () => answer });
    void program.api.setGlobalParam("MasterVolume", 0.5);
    const read = program.api.getParams();
    // The DJ moves the crossfader, a knob and a wet/dry while the read is on its way.
    void program.api.setGlobalParam("CrossfaderPos", 1);
    void program.api.setDeckParam(0, "EqLow", 0.2);
    void program.api.setFxParam(0, "WetDry", 0.9);
    expect(await read).toEqual({ global: { MasterVolume: 0.5 }, decks: [{}, {}, {}, {}], fx: [{}, {}] });
    // The next read answers them all again.
    expect((await program.api.getParams())?.global).toEqual({ CrossfaderPos: 0, MasterVolume: 0.5 });
  });
});
