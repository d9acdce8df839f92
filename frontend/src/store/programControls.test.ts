import { describe, expect, it } from "vitest";
import type { ProgramParams } from "../backend/records";
import { initialFields } from "./createAppStore";
import { controlsFromParams } from "./programControls";

const page = () => initialFields(true);
const params = (patch: Partial<ProgramParams> = {}): ProgramParams => ({ global: {}, decks: [{}, {}, {}, {}], fx: [{}, {}], ...patch });

describe("the mixer as the program has it", () => {
  it("takes the values the page shows otherwise, each control from its parameter", () => {
    const state = page();
    const update = controlsFromParams(
      params({
        global: { CrossfaderPos: 1, CrossfaderCurve: 1, CrossfaderFusionEnabled: 2, MasterVolume: 0.5, BoothVolume: 0.2, SplitCueEnabled: 1, BoothLockEnabled: 1 },
        decks: [
          { ChannelFader: 0, EqLow: 0, KeyLockEnabled: 0, KeyShiftSemitones: 3, PitchSlider: -0.25, PitchRangePct: 0.16, StemVocalMute: 1, StemBassGain: 0.5 },
          // Deck B's headphone cue is off in the engine, whatever the page started with.
          { PflCueEnabled: 0, CrossfaderAssign: 1 },
          {},
          {},
        ],
        fx: [{ Enabled: 1, WetDry: 0.9, Slot2Enabled: 1, Slot2Type: 4 }, {}],
      }),
      state,
    );
    expect(update).toMatchObject({
      crossfaderPos: 1,
      crossfaderCurve: 1,
      smartCrossfaderMode: 2,
      masterVolume: 0.5,
      boothVolume: 0.2,
      splitCue: true,
      boothLock: true,
    });
    expect(update?.deckControls?.[0]).toMatchObject({
      fader: 0,
      eqLow: 0,
      keyLock: false,
      keyShift: 3,
      pitchSlider: -0.25,
      pitchRange: 0.16,
      stemMutes: [true, false, false, false, false],
      stemGains: [1, 1, 0.5, 1, 1],
    });
    expect(update?.deckControls?.[1]).toMatchObject({ pflCue: false, xfAssign: 1 });
    expect(update?.deckControls?.[2]).toBe(state.deckControls[2]);
    expect(update?.fxUnits?.[0]).toMatchObject({ enabled: true, wetDry: 0.9, slots: [{ enabled: true }, { enabled: true, fxType: 4 }, { enabled: false }] });
  });

  it("answers nothing when the page shows what the program holds, at the engine's 32-bit width", () => {
    const state = page();
    const decks = state.deckControls.map((controls) => ({ EqHigh: Math.fround(controls.eqHigh), ChannelFader: controls.fader, PflCueEnabled: controls.pflCue ? 1 : 0 }));
    const same = params({ global: { MasterVolume: Math.fround(0.85), CrossfaderPos: 0 }, decks, fx: [{ WetDry: Math.fround(0.45) }, {}] });
    expect(controlsFromParams(same, state)).toBeNull();
  });

  it("keeps the page's own value of a parameter the read left out, and the records of what did not change", () => {
    const state = page();
    const update = controlsFromParams(params({ decks: [{ EqMid: 0.25 }, {}, {}, {}] }), state);
    expect(Object.keys(update ?? {})).toEqual(["deckControls"]);
    expect(update?.deckControls?.[0]).toMatchObject({ eqMid: 0.25, eqHigh: 0.5, fader: 1 });
    expect(update?.deckControls?.slice(1)).toEqual(state.deckControls.slice(1));
    expect(update?.deckControls?.[1]).toBe(state.deckControls[1]);
  });
});
