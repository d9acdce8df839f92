// The question a start of autoplay asks while a deck is heard on the master: the queue's first
// song would replace the song the audience hears. Keeping it and mixing into the queue from it is
// the default; Escape and the close button leave everything as it was. Page script thread.
import type { TrackRecord } from "../backend/records";
import { ModalFrame } from "../components/ModalFrame";
import { isolated } from "../common/bidi";

export function StartOnAirDialog({ deck, playing, onCancel, onMixIn, onStopAndStart }: {
  deck: number;
  playing: TrackRecord | null;
  onCancel: () => void;
  onMixIn: () => void;
  onStopAndStart: () => void;
}) {
  const song = playing ? `"${isolated(playing.title)}"` : "a track";
  return (
    <ModalFrame title={`DECK ${deck + 1} IS ON AIR`} onClose={onCancel} width={480} testId="start-on-air">
      <p className="text-[12px] leading-5 text-(--text-primary)">
        Deck {deck + 1} is playing {song} to the audience. Autoplay can mix into the queue from it when it ends, or stop it and start the
        queue now.
      </p>
      <div className="mt-3 flex flex-wrap justify-end gap-2">
        <button type="button" autoFocus className="h-7 rounded border border-[#22C55E] bg-[#22C55E] px-3 text-[11px] font-bold text-[#080811]" onClick={onMixIn}>
          Keep It Playing &amp; Mix In
        </button>
        <button type="button" className="h-7 rounded border border-[#EF4444] px-3 text-[11px] font-bold text-[#FCA5A5]" onClick={onStopAndStart}>
          Stop It &amp; Start The Queue
        </button>
      </div>
    </ModalFrame>
  );
}
