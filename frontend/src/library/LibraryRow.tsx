// One row of the library's virtual list: the visible columns with the played star, deck and stems
// badges in the primary column, the key chip with its tier badge, and the load buttons. Memoised:
// a telemetry refresh that changes nothing of the row does not render it. Page's script thread.
import { Layers, Star } from "lucide-react";
import { memo } from "react";
import type { TrackRecord } from "../backend/records";
import { TRACK_DRAG_TYPE } from "../components/deck/DeckPanel";
import { deckAccent, deckLetter } from "../components/deck/deckMath";
import { TRACK_COLUMNS, type TrackColumn, type TrackColumnKey } from "../tracks/columns";
import { TierBadge } from "./TierBadge";
import { libraryCellText, primaryColumn } from "./trackCells";

export const LOAD_DECK_COLUMN_PX = 140;
export const TRACK_COLUMN_BY_KEY: Partial<Record<TrackColumnKey, TrackColumn>> = Object.fromEntries(
  TRACK_COLUMNS.map((column) => [column.key, column]),
);

export interface LibraryRowProps {
  track: TrackRecord;
  index: number;
  top: number;
  height: number;
  columns: readonly TrackColumnKey[];
  template: string;
  deckCount: number;
  onDeckA: boolean;
  onDeckB: boolean;
  played: boolean;
  highlighted: boolean;
  onLoad: (deck: number, track: TrackRecord) => void;
  onQueue: (track: TrackRecord) => void;
  onDoubleClick: (track: TrackRecord) => void;
}

function DeckBadge({ label, colour }: { label: string; colour: string }) {
  return (
    <span className="shrink-0 rounded px-1 text-[9px] leading-[14px] font-bold text-[#080811]" style={{ background: colour }}>
      {label}
    </span>
  );
}

function rowBackground({ highlighted, onDeckA, onDeckB, index }: Pick<LibraryRowProps, "highlighted" | "onDeckA" | "onDeckB" | "index">): string {
  if (highlighted) return "#4338CA66";
  if (onDeckA || onDeckB) return "#00E5FF14";
  return index % 2 === 0 ? "transparent" : "#14142880";
}

export const LibraryRow = memo(function LibraryRow(props: LibraryRowProps) {
  const { track, top, height, columns, template, deckCount, onDeckA, onDeckB, played, onLoad, onQueue, onDoubleClick } = props;
  const primary = primaryColumn(columns);
  const deckBadges = primary === "title" || primary === "fileName";
  const anyBadges = deckBadges || primary === "artist";

  return (
    <div
      role="row"
      draggable
      title="Double-click to load onto next idle deck, or drag onto Deck A / B"
      className="absolute left-0 grid w-full cursor-grab items-center border-b border-[#16162C] text-(--text-primary) hover:bg-(--bg-card-elevated)"
      style={{ top, height, gridTemplateColumns: template, background: rowBackground(props) }}
      onDragStart={(event) => {
        event.dataTransfer.setData(TRACK_DRAG_TYPE, String(track.id));
        event.dataTransfer.effectAllowed = "copy";
      }}
      onDoubleClick={() => onDoubleClick(track)}
      data-testid={`track-row-${track.id}`}
    >
      {columns.map((key) => {
        const column = TRACK_COLUMN_BY_KEY[key];
        const right = column?.align === "right";
        const text = libraryCellText(track, key);
        if (key === "key") {
          return (
            <div key={key} className="flex min-w-0 items-center gap-1 px-2">
              <span className="font-num shrink-0 rounded bg-(--bg-input-well) px-1 text-[0.85em] text-[#22C55E]">{text || "—"}</span>
              <TierBadge tier={track.harmonic_match_tier} />
            </div>
          );
        }
        return (
          <div
            key={key}
            className={`flex min-w-0 items-center gap-1 px-2 ${right ? "justify-end font-num" : ""} ${key === "title" ? "font-semibold" : "text-(--text-secondary)"}`}
            title={key === "fileName" ? track.file_path : undefined}
          >
            {key === primary && anyBadges && (
              <>
                {played && <Star aria-label="Played" className="h-3 w-3 shrink-0 fill-[#F59E0B] text-[#F59E0B]" />}
                {deckBadges && onDeckA && <DeckBadge label="D1" colour="#00E5FF" />}
                {deckBadges && onDeckB && <DeckBadge label="D2" colour="#FF2A85" />}
                {track.stem_cache_path !== "" && <Layers aria-label="Stems Cached" className="h-3 w-3 shrink-0 text-[#EC4899]" />}
              </>
            )}
            {/* A long name is cut with its whole text as the tooltip. */}
            <span className="truncate" title={key === "fileName" ? undefined : text}>
              {text}
            </span>
          </div>
        );
      })}
      <div className="flex items-center gap-0.5 px-2">
        {Array.from({ length: deckCount }, (_, deck) => (
          <button
            key={deck}
            type="button"
            title={`Load onto Deck ${deckLetter(deck)}`}
            aria-label={`Load ${track.title} to deck ${deckLetter(deck)}`}
            className="h-[18px] w-[20px] rounded-sm text-[9.5px] font-bold text-[#080811]"
            style={{ background: deckAccent(deck) }}
            onClick={() => onLoad(deck, track)}
          >
            {deckLetter(deck)}
          </button>
        ))}
        <button
          type="button"
          title="Add to Autoplay Queue"
          aria-label={`Add ${track.title} to Autoplay Queue`}
          className="ml-0.5 h-[18px] w-[20px] rounded-sm border border-(--border-subtle) text-[11px] font-bold text-(--text-secondary) hover:text-(--text-primary)"
          onClick={() => onQueue(track)}
        >
          +
        </button>
      </div>
    </div>
  );
});
