// Names from files and tags (titles, artists, paths, crate and playlist names) may carry direction
// overrides (U+202E) or right-to-left letters. Shown inside a sentence of the page's own, such a
// name is set between first-strong-isolate and pop-directional-isolate marks, so its direction
// ends where it ends and never reorders the words around it, the way an element of its own is
// isolated by the style sheet. A name with neither is left as it is. Pure; page's script thread.

const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";

// Explicit embeddings, overrides, isolates and marks, and the right-to-left scripts.
const DIRECTIONAL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]|[\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

/** The name, isolated from the text around it when it could change that text's direction. */
export function isolated(name: string): string {
  return DIRECTIONAL.test(name) ? `${FIRST_STRONG_ISOLATE}${name}${POP_DIRECTIONAL_ISOLATE}` : name;
}
