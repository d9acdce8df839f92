// Colours kept in the library (crates, cues) as the page puts them into styles and canvases: only
// "#" and six hex digits, so that no stored text can name a url() for the page to fetch or carry
// another property. Pure; page's script thread.

export const CRATE_DEFAULT_COLOUR = "#4338CA";

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

function isHexColour(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOUR.test(value);
}

/** The colour when it is "#RRGGBB", else `fallback`. */
export function shownColour(value: unknown, fallback: string): string {
  return isHexColour(value) ? value : fallback;
}
