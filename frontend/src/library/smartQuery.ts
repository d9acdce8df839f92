// The search text's smart parts: a tempo range such as "124-130", a tempo alone such as "128" or
// "128.0" (the tracks within half a BPM of it), and a Camelot key word such as "8a". The browser
// filters by them instead of by text, and the search sent to the program carries them as the
// filter's tempo bounds and key, with only the remaining words as its full-text query.
// Pure; page's script thread.

export interface SmartQuery {
  /** Trimmed, lower-cased search text. */
  text: string;
  range: { low: number; high: number } | null;
  /** The key word as typed, lower-cased ("8a"). */
  key: string | null;
}

const RANGE = /(\d{2,3})\s*-\s*(\d{2,3})/;
/** A search text that is a tempo and nothing else. */
const TEMPO = /^\s*(\d{2,3}(?:\.\d+)?)\s*$/;
const TEMPO_TOLERANCE_BPM = 0.5;
const KEY_WORD = /\b(\d{1,2}[ab])\b/;
const KEY_WORD_ANY_CASE = new RegExp(KEY_WORD.source, "i");

/** The bounds of a search text that is a tempo alone, else null. */
function tempoAlone(searchText: string): { low: number; high: number } | null {
  const match = TEMPO.exec(searchText);
  if (!match) return null;
  const bpm = Number(match[1]);
  return { low: bpm - TEMPO_TOLERANCE_BPM, high: bpm + TEMPO_TOLERANCE_BPM };
}

export function parseSmartQuery(searchText: string): SmartQuery {
  const text = searchText.trim().toLowerCase();
  const tempo = tempoAlone(text);
  if (tempo !== null) return { text, range: tempo, key: null };
  const range = RANGE.exec(text);
  const key = KEY_WORD.exec(text);
  return {
    text,
    range: range ? { low: Number(range[1]), high: Number(range[2]) } : null,
    key: key ? key[1]! : null,
  };
}

export interface SearchParts {
  query: string;
  bpm_min: number | null;
  bpm_max: number | null;
  camelot_key: string | null;
}

/** The search filter's text and smart fields for a search text typed by the user. */
export function searchParts(searchText: string): SearchParts {
  const tempo = tempoAlone(searchText);
  if (tempo !== null) return { query: "", bpm_min: tempo.low, bpm_max: tempo.high, camelot_key: null };
  const range = RANGE.exec(searchText);
  const key = KEY_WORD_ANY_CASE.exec(searchText);
  if (!range && !key) return { query: searchText, bpm_min: null, bpm_max: null, camelot_key: null };
  // Cut the smart parts out by position, the later one first so the earlier position holds.
  const cuts = [range, key].filter((m): m is RegExpExecArray => m !== null).sort((a, b) => b.index - a.index);
  let rest = searchText;
  for (const cut of cuts) rest = `${rest.slice(0, cut.index)} ${rest.slice(cut.index + cut[0].length)}`;
  return {
    query: rest.replace(/\s+/g, " ").trim(),
    bpm_min: range ? Number(range[1]) : null,
    bpm_max: range ? Number(range[2]) : null,
    camelot_key: key ? key[1]!.toUpperCase() : null,
  };
}
