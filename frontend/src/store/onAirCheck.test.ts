import { describe, expect, it } from "vitest";
import type { DeckState } from "../backend/records";
import { defaultTelemetrySnapshot } from "../decode/telemetry";
import { setLivePlaying, type LiveTelemetry } from "./liveTelemetry";
import { defaultDeckControls } from "./mixerState";
import { askWhileOnAir, type MixFields } from "./onAirCheck";

const mix: MixFields = { deckControls: [0, 1, 2, 3].map(defaultDeckControls), crossfaderPos: 0, masterVolume: 1 };
const states = (playing: number[]): DeckState[] => [0, 1, 2, 3].map((deck) => ({ track: null, playhead_frame: 0, playing: playing.includes(deck) }));

async function outcome(shown: number[], program: number[] | "fails", decks = [0, 1, 2, 3], fields = mix) {
  const live: LiveTelemetry = { current: defaultTelemetrySnapshot() };
  for (const deck of shown) setLivePlaying(live, deck, true);
  const getDeckStates = () => (program === "fails" ? Promise.reject(new Error("no program")) : Promise.resolve(states(program)));
  const said: string[] = [];
  askWhileOnAir(decks, { mix: () => fields, live, api: { getDeckStates } }, (deck) => said.push(`ask ${deck}`), () => said.push("go"));
  const atOnce = [...said];
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { atOnce, finally: said };
}

describe("askWhileOnAir", () => {
  it.each([
    // The snapshot's deck on air asks at once, whatever the program says later.
    { shown: [1], program: [] as number[] | "fails", atOnce: ["ask 1"], finally: ["ask 1"] },
    // A start the snapshot has not shown yet still asks, once the program has answered.
    { shown: [], program: [0], atOnce: [], finally: ["ask 0"] },
    { shown: [], program: [], atOnce: [], finally: ["go"] },
    { shown: [], program: "fails" as const, atOnce: [], finally: ["go"] },
  ])("snapshot $shown, program $program", async ({ shown, program, atOnce, finally: after }) => {
    expect(await outcome(shown, program)).toEqual({ atOnce, finally: after });
  });

  it("a playing deck the audience cannot hear, or one not asked about, cuts nothing", async () => {
    const closed = { ...mix, deckControls: mix.deckControls.map((c, deck) => (deck === 0 ? { ...c, fader: 0 } : c)) };
    expect((await outcome([0], [0], [0, 1, 2, 3], closed)).finally).toEqual(["go"]);
    expect((await outcome([1], [1], [0])).finally).toEqual(["go"]);
    expect((await outcome([], [0], [0], { ...mix, masterVolume: 0 })).finally).toEqual(["go"]);
  });
});
