// The program's parameters as get_params answers them, read whole, and the ledger of the page's
// own parameter writes. A read answers what the program held when it took the read; a write this
// page sent after asking is newer than that answer, so the answer leaves that parameter out and
// the page's control keeps what the DJ just set. Pure apart from the ledger's counter; page
// script thread.
import { isObject } from "./recordChecks";
import type { ProgramParams } from "./records";

const DECK_LISTS = 4;
const FX_LISTS = 2;

/** A parameter's name across its lists: "global:CrossfaderPos", "deck:0:EqHigh", "fx:1:WetDry". */
export const paramKey = {
  global: (param: string) => `global:${param}`,
  deck: (deck: number, param: string) => `deck:${deck}:${param}`,
  fx: (unit: number, param: string) => `fx:${unit}:${param}`,
};

/** The finite numbers of one list, less those `left` names; null when it is no object. */
function numbersOf(value: unknown, left: (param: string) => boolean): Record<string, number> | null {
  if (!isObject(value)) return null;
  const numbers: Record<string, number> = {};
  for (const [param, number] of Object.entries(value)) {
    if (typeof number === "number" && Number.isFinite(number) && !left(param)) numbers[param] = number;
  }
  return numbers;
}

/**
 * The answer as parameters, or null when it is not a whole answer (an object of the global list,
 * four deck lists and two FX lists). `stale` names the parameters to leave out.
 */
export function programParamsOf(answer: unknown, stale: (key: string) => boolean = () => false): ProgramParams | null {
  if (!isObject(answer) || !Array.isArray(answer.decks) || !Array.isArray(answer.fx)) return null;
  if (answer.decks.length !== DECK_LISTS || answer.fx.length !== FX_LISTS) return null;
  const global = numbersOf(answer.global, (param) => stale(paramKey.global(param)));
  const decks = answer.decks.map((list, deck) => numbersOf(list, (param) => stale(paramKey.deck(deck, param))));
  const fx = answer.fx.map((list, unit) => numbersOf(list, (param) => stale(paramKey.fx(unit, param))));
  if (global === null || decks.includes(null) || fx.includes(null)) return null;
  return { global, decks: decks as Record<string, number>[], fx: fx as Record<string, number>[] };
}

/** The page's parameter writes in the order it sent them. */
export function createParamWriteLedger() {
  let sent = 0;
  const lastWrite = new Map<string, number>();
  return {
    wrote(key: string): void {
      lastWrite.set(key, ++sent);
    },
    /** Where the writes stand now: a read asked for here answers every write up to it. */
    mark(): number {
      return sent;
    },
    writtenSince(mark: number, key: string): boolean {
      return (lastWrite.get(key) ?? 0) > mark;
    },
  };
}
