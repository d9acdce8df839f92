// One row of the autoplay queue table: position, badges in the primary column, the visible cells,
// the detailed second line and the row's actions. Memoised so telemetry refreshes of the screen
// never render the rows again. Page's script thread.
import { ArrowDown, ArrowUp, Play, Star, X } from "lucide-react";
import { memo, type MouseEvent, type PointerEvent } from "react";
import type { TrackRecord } from "../backend/records";
import { primaryColumn } from "../library/trackCells";
import type { TrackColumnKey } from "../tracks/columns";
import { fileNameOfPath } from "../tracks/columns";
import { durationText, secondLine } from "./autoplayScreenLogic";
import { isolated } from "../common/bidi";
import { bpmText, keyText, measuredBpm } from "../tracks/measured";

export interface QueueRowProps {
  track: TrackRecord;
  index: number;
  count: number;
  columns: readonly TrackColumnKey[];
  template: string;
  dense: boolean;
  fontSize: number;
  played: boolean;
  onDeckA: boolean;
  onDeckB: boolean;
  isNext: boolean;
  highlighted: boolean;
  /** Where a dragged row would land: a cyan line on this edge. */
  dropEdge: "top" | "bottom" | null;
  /** Why this tab stages and starts nothing now (autoplay runs in another tab, or the page is still reading what plays); null when it may. */
  locked: string | null;
  actions: QueueRowActions;
}

export interface QueueRowActions {
  stage(index: number): void;
  playFrom(index: number): void;
  move(from: number, to: number): void;
  remove(index: number): void;
  openMenu(event: MouseEvent, index: number): void;
  pointerDown(event: PointerEvent, index: number): void;
}

function Badge({ label, colour, title, dense }: { label: string; colour: string; title?: string; dense: boolean }) {
  return (
    <span title={title} className={`shrink-0 rounded font-bold whitespace-nowrap ${dense ? "px-0.5 text-[8px]" : "px-1 text-[9px]"}`} style={{ background: `${colour}30`, color: colour }}>
      {label}
    </span>
  );
}

function cell(track: TrackRecord, key: TrackColumnKey): string {
  switch (key) {
    case "title":
      return track.title;
    case "fileName":
      return fileNameOfPath(track.file_path) || "—";
    case "artist":
      return track.artist || "Unknown Artist";
    case "album":
      return track.album || "—";
    case "genre":
      return track.genre || "Audio Track";
    case "key":
      return keyText(track);
    case "bpm":
      return measuredBpm(track) === null ? bpmText(track) : `${bpmText(track)} BPM`;
    case "duration":
      return durationText(track);
  }
}

const iconButton = "flex h-6 w-6 shrink-0 items-center justify-center rounded border border-(--border-subtle) text-(--text-secondary) hover:text-(--text-primary) disabled:opacity-30";

export const AutoplayQueueRow = memo(function AutoplayQueueRow(props: QueueRowProps) {
  const { track, index, count, columns, template, dense, fontSize, played, onDeckA, onDeckB, isNext, highlighted, dropEdge, locked, actions } = props;
  const missing = track.missing_on_disk === true;
  const primary = primaryColumn(columns);
  const background = highlighted ? "#4338CA66" : missing ? "#EF444422" : onDeckA || onDeckB ? "#00E5FF10" : undefined;
  const edge = dropEdge === "top" ? "inset 0 2px 0 #00E5FF" : dropEdge === "bottom" ? "inset 0 -2px 0 #00E5FF" : undefined;

  return (
    <div
      role="row"
      className="grid cursor-grab items-center gap-x-1 border-b border-[#16162C] px-1 hover:bg-(--bg-card-elevated)"
      style={{ gridTemplateColumns: template, fontSize, background, boxShadow: edge, minHeight: dense ? 28 : 40 }}
      title={missing ? `FILE NOT FOUND: ${isolated(track.file_path)}` : "Drag to reorder or drop onto Deck 1 / Deck 2 • Right-click for options"}
      data-queue-index={index}
      data-testid={`queue-row-${index}`}
      onContextMenu={(event) => actions.openMenu(event, index)}
      onPointerDown={(event) => actions.pointerDown(event, index)}
    >
      <span className="font-num text-[0.8em]" style={{ color: missing ? "#EF4444" : "#64748B" }}>
        {index + 1}.
      </span>
      {columns.map((key) => (
        <div key={key} className={`min-w-0 ${key === "bpm" || key === "duration" ? "text-right" : ""}`}>
          <div className="flex min-w-0 items-center gap-1">
            {key === primary && (
              <>
                {played && <Star aria-label="Played" className="h-3 w-3 shrink-0 fill-[#F59E0B] text-[#F59E0B]" />}
                {missing && <Badge label="MISSING" colour="#EF4444" title={`File not found: ${isolated(track.file_path)}`} dense={dense} />}
                {onDeckA && <Badge label="DECK 1" colour="#00E5FF" dense={dense} />}
                {onDeckB && <Badge label="DECK 2" colour="#FF2A85" dense={dense} />}
                {isNext && <Badge label="NEXT" colour="#22C55E" dense={dense} />}
              </>
            )}
            {key === "bpm" ? (
              <span className="ml-auto font-num whitespace-nowrap text-[#00E5FF]">
                {bpmText(track)}
                {measuredBpm(track) !== null && <span className="text-[0.65em]"> BPM</span>}
              </span>
            ) : key === "key" ? (
              <span className="font-num rounded bg-(--bg-input-well) px-1 text-[0.8em] text-[#22C55E]">{cell(track, key)}</span>
            ) : (
              <span
                className={`truncate ${key === "title" ? "font-semibold text-(--text-primary)" : key === "duration" ? "ml-auto font-num text-(--text-secondary)" : "text-(--text-secondary)"}`}
                title={key === "fileName" ? track.file_path : cell(track, key)}
              >
                {cell(track, key)}
              </span>
            )}
          </div>
          {!dense && key === primary && (
            <div className="truncate text-(--text-muted)" style={{ fontSize: Math.max(11, fontSize - 2) }}>
              {secondLine(track, columns)}
            </div>
          )}
        </div>
      ))}
      <div className="flex items-center justify-end gap-1">
        <button
          type="button"
          className="h-6 shrink-0 rounded border border-(--border-subtle) px-1.5 text-[10px] font-bold whitespace-nowrap text-[#00E5FF] disabled:opacity-30"
          title={missing ? "Missing file cannot be loaded" : (locked ?? "Load this song onto Deck 1 and next song onto Deck 2 (stays paused until Start Autoplay)")}
          disabled={missing || locked !== null}
          onClick={() => actions.stage(index)}
        >
          Cue D1+D2
        </button>
        <button
          type="button"
          className={iconButton}
          title={missing ? "Missing file" : (locked ?? "Play immediately from this song")}
          aria-label="Play immediately from this song"
          disabled={missing || locked !== null}
          onClick={() => actions.playFrom(index)}
        >
          <Play className="h-3 w-3" />
        </button>
        <button type="button" className={iconButton} title="Move Up" aria-label="Move Up" disabled={index === 0} onClick={() => actions.move(index, index - 1)}>
          <ArrowUp className="h-3 w-3" />
        </button>
        <button type="button" className={iconButton} title="Move Down" aria-label="Move Down" disabled={index === count - 1} onClick={() => actions.move(index, index + 1)}>
          <ArrowDown className="h-3 w-3" />
        </button>
        <button type="button" className={iconButton} title="Remove from playlist" aria-label="Remove from playlist" onClick={() => actions.remove(index)}>
          <X className="h-3 w-3" />
        </button>
      </div>
    </div>
  );
});
