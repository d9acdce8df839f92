// The question Prep asks before it loads onto deck A while deck A is on air: the audition player
// is the deck the audience may be hearing. Keeping deck A is the default (Escape, the close
// button); only the DJ's yes replaces the track. Page script thread.
import type { TrackRecord } from "../backend/records";
import { ModalFrame } from "../components/ModalFrame";
import { isolated } from "../common/bidi";

export function ReplaceOnAirDialog({ playing, next, onKeep, onReplace }: {
  playing: TrackRecord | null;
  next: TrackRecord;
  onKeep: () => void;
  onReplace: () => void;
}) {
  const onAir = playing ? `"${isolated(playing.title)}"` : "a track";
  return (
    <ModalFrame title="DECK A IS ON AIR" onClose={onKeep} width={460} testId="replace-on-air">
      <p className="text-[12px] leading-5 text-(--text-primary)">
        Deck A is playing {onAir} to the audience. Loading &quot;{isolated(next.title)}&quot; onto the audition player stops it and
        replaces it.
      </p>
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" autoFocus className="h-7 rounded border border-[#22C55E] bg-[#22C55E] px-3 text-[11px] font-bold text-[#080811]" onClick={onKeep}>
          Keep Deck A Playing
        </button>
        <button type="button" className="h-7 rounded border border-[#EF4444] px-3 text-[11px] font-bold text-[#FCA5A5]" onClick={onReplace}>
          Stop Deck A &amp; Load
        </button>
      </div>
    </ModalFrame>
  );
}
