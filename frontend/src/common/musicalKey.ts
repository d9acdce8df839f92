// Musical keys as the page reads and shows them: Camelot codes ("8A"), key names typed by the
// user ("Am", "F# minor", "Db") turned into Camelot codes, and a key moved by a key shift in
// semitones. Pure; page's script thread.

export interface CamelotKey {
  number: number;
  letter: "A" | "B";
}

const CAMELOT = /^([+-]?\d+)([AB])$/;
const KEY_NAME = /^([A-G])(#|♯|B|♭)?\s*(M|MIN|MINOR|MAJ|MAJOR)?$/;
const PITCH_CLASS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

const wrap12 = (n: number) => ((n % 12) + 12) % 12;

/** A Camelot code, as the library's parser reads it (trimmed, any case, "1A" to "12B"); null otherwise. */
export function parseCamelot(text: string): CamelotKey | null {
  const match = CAMELOT.exec(text.trim().toUpperCase());
  if (!match) return null;
  const number = Number(match[1]);
  return number >= 1 && number <= 12 ? { number, letter: match[2] as "A" | "B" } : null;
}

export function camelotText(key: CamelotKey): string {
  return `${key.number}${key.letter}`;
}

/** The Camelot code of a key name: a note, an optional sharp or flat, and "m"/"min"/"minor" for minor. */
function camelotOfKeyName(text: string): CamelotKey | null {
  const match = KEY_NAME.exec(text.trim().toUpperCase());
  if (!match) return null;
  const accidental = match[2] === "#" || match[2] === "♯" ? 1 : match[2] === "B" || match[2] === "♭" ? -1 : 0;
  const pitch = wrap12(PITCH_CLASS[match[1]!]! + accidental);
  const minor = match[3] === "M" || match[3] === "MIN" || match[3] === "MINOR";
  // Each step round the wheel is a fifth (7 semitones); C major is 8B and A minor 8A.
  return minor ? { number: wrap12(7 * pitch + 4) + 1, letter: "A" } : { number: wrap12(7 * pitch + 7) + 1, letter: "B" };
}

/** A typed key, as a Camelot code or a key name, written as its Camelot code; null when it is neither. */
export function keyInputToCamelot(text: string): string | null {
  const key = parseCamelot(text) ?? camelotOfKeyName(text);
  return key === null ? null : camelotText(key);
}

/**
 * The key a deck sounds in after a key shift: every semitone up moves seven steps round the wheel.
 * A key that does not parse is given back as it is.
 */
export function shiftedCamelot(text: string, semitones: number): string {
  const key = parseCamelot(text);
  if (key === null || !Number.isInteger(semitones) || semitones === 0) return text;
  return camelotText({ number: wrap12(key.number - 1 + 7 * semitones) + 1, letter: key.letter });
}
