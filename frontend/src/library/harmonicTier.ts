// How well a track's Camelot key mixes into a reference key: 1 same key, 2 one step round the
// wheel, 3 the relative major/minor, 4 an energy jump of two or seven steps, 0 otherwise. The
// library search ranks with the same table. Pure; page's script thread.

const CAMELOT = /^(\d{1,2})([AB])$/;

function parseKey(text: string): { number: number; letter: string } | null {
  const match = CAMELOT.exec(text.trim().toUpperCase());
  return match ? { number: Number(match[1]), letter: match[2]! } : null;
}

export function harmonicTier(referenceKey: string, trackKey: string): number {
  const reference = parseKey(referenceKey);
  const track = parseKey(trackKey);
  if (reference === null || track === null) return 0;
  const sameLetter = reference.letter === track.letter;
  if (sameLetter && reference.number === track.number) return 1;
  const step = (((track.number - reference.number) % 12) + 12) % 12;
  if (sameLetter && (step === 1 || step === 11)) return 2;
  if (reference.number === track.number) return 3;
  if (sameLetter && (step === 2 || step === 7)) return 4;
  return 0;
}
