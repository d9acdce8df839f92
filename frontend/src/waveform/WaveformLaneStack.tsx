// The lanes under the header in the deck layouts: A and B (48 px), or A to D (32 px) in the
// four-deck layout. Reads the store; page script thread.
import { appStore } from "../store/appStore";
import { WaveformLane } from "./WaveformLane";

export function WaveformLaneStack() {
  const fourDeck = appStore((s) => s.layout === "4-deck");
  const zoomSec = appStore((s) => s.waveformZoomSec);
  const tracks = appStore((s) => s.loadedTracks);
  const waveforms = appStore((s) => s.waveforms);
  const lyrics = appStore((s) => s.lyrics);
  const decks = fourDeck ? [0, 1, 2, 3] : [0, 1];
  return (
    <div className="flex shrink-0 flex-col gap-px border-b border-(--border-subtle) bg-(--bg-chassis)">
      {decks.map((deck) => (
        <WaveformLane key={deck} deckIndex={deck} heightPx={fourDeck ? 32 : 48} zoomSec={zoomSec} track={tracks[deck] ?? null} waveform={waveforms[deck] ?? null} lyrics={lyrics[deck] ?? EMPTY} />
      ))}
    </div>
  );
}

const EMPTY: never[] = [];
