// A deck's key as it sounds: the measured key moved by the deck's key shift, with the shift beside
// it, or "--" when nobody measured a key. The deck panel and the stems studio's deck cards both
// show it; page script thread.
import type { TrackRecord } from "../../backend/records";
import { measuredKey, playedKey } from "../../tracks/measured";
import { signedLabel } from "./deckMath";

export function DeckKey({ track, keyShift, className, testId }: { track: TrackRecord | null; keyShift: number; className: string; testId: string }) {
  const shown = track ? playedKey(track, keyShift) : "";
  return (
    <div className={className} title={keyShift !== 0 && shown !== "" ? `Key ${measuredKey(track!)} shifted ${signedLabel(keyShift)} semitones` : undefined} data-testid={testId}>
      {shown || "--"}
      {keyShift !== 0 && shown !== "" && <span className="text-[9px] text-[#C084FC]">{signedLabel(keyShift)}</span>}
    </div>
  );
}
