// A plain list of the library's tracks under the decks: the search field, one row per track that
// can be dragged onto a deck or sent to deck A or B. A stand-in until the full library browser
// with crates, columns and filters lands. Page script thread.
import { sendQuietly } from "../../store/storeContext";
import { appStore } from "../../store/appStore";
import { TRACK_DRAG_TYPE } from "../deck/DeckPanel";

function duration(sec: number): string {
  if (!(sec > 0)) return "--:--";
  const m = Math.floor(sec / 60);
  const s = Math.floor(sec - m * 60);
  return `${m}:${String(s).padStart(2, "0")}`;
}

export function TrackList() {
  const tracks = appStore((s) => s.tracks);
  const query = appStore((s) => s.searchQuery);
  const fontSize = appStore((s) => s.listFontSizePx);
  const load = (deck: number, id: number) => {
    const track = appStore.getState().tracks.find((t) => t.id === id);
    if (track) sendQuietly(appStore.getState().loadTrackToDeck(deck, track));
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col bg-(--bg-background)" data-testid="track-list">
      <div className="flex shrink-0 items-center gap-2 border-b border-(--border-subtle) px-2 py-1">
        <input
          type="search"
          aria-label="Search library"
          placeholder="Search title, artist, album, genre, key..."
          className="h-6 w-[320px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
          value={query}
          onChange={(event) => appStore.getState().setSearchQuery(event.target.value)}
        />
        <span className="text-[10px] text-(--text-muted)">{tracks.length} track(s)</span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto" style={{ fontSize }}>
        <table className="w-full border-collapse text-left">
          <thead className="sticky top-0 bg-(--bg-chassis) text-[10px] text-(--text-muted)">
            <tr>
              <th className="w-[52px] px-2 py-0.5 font-semibold">LOAD</th>
              <th className="px-2 py-0.5 font-semibold">TITLE</th>
              <th className="px-2 py-0.5 font-semibold">ARTIST</th>
              <th className="px-2 py-0.5 font-semibold">GENRE</th>
              <th className="px-2 py-0.5 text-right font-semibold">BPM</th>
              <th className="px-2 py-0.5 font-semibold">KEY</th>
              <th className="px-2 py-0.5 text-right font-semibold">TIME</th>
            </tr>
          </thead>
          <tbody>
            {tracks.map((track) => (
              <tr
                key={track.id}
                draggable
                className="cursor-grab border-b border-[#16162C] text-(--text-primary) hover:bg-(--bg-card-elevated)"
                onDragStart={(event) => {
                  event.dataTransfer.setData(TRACK_DRAG_TYPE, String(track.id));
                  event.dataTransfer.effectAllowed = "copy";
                }}
                onDoubleClick={() => load(0, track.id)}
                data-testid={`track-row-${track.id}`}
              >
                <td className="px-2 py-0.5">
                  <div className="flex gap-0.5">
                    {["A", "B"].map((letter, deck) => (
                      <button
                        key={letter}
                        type="button"
                        className="h-[18px] w-[18px] rounded-sm text-[9px] font-bold text-[#080811]"
                        style={{ background: deck === 0 ? "#00E5FF" : "#FF2A85" }}
                        aria-label={`Load ${track.title} to deck ${letter}`}
                        onClick={() => load(deck, track.id)}
                      >
                        {letter}
                      </button>
                    ))}
                  </div>
                </td>
                <td className="max-w-[260px] truncate px-2 py-0.5">{track.title}</td>
                <td className="max-w-[180px] truncate px-2 py-0.5 text-(--text-secondary)">{track.artist}</td>
                <td className="max-w-[160px] truncate px-2 py-0.5 text-(--text-secondary)">{track.genre}</td>
                <td className="font-num px-2 py-0.5 text-right">{track.bpm > 0 ? track.bpm.toFixed(1) : "--"}</td>
                <td className="font-num px-2 py-0.5 text-[#22C55E]">{track.camelot_key || "--"}</td>
                <td className="font-num px-2 py-0.5 text-right text-(--text-secondary)">{duration(track.duration_sec)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
