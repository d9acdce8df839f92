// The drawer of library songs and crates above the autoplay queue: pick a source, filter it and
// append songs one by one or all at once. Page's script thread.
import { Star } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import { appStore } from "../store/appStore";
import { fileNameOfPath } from "../tracks/columns";
import { durationText, matchesFilter } from "./autoplayScreenLogic";
import { isolated } from "../common/bidi";

export const COMPACT_DRAWER_LIST_PX = 176;

/**
 * The drawer's source list: every library song or one crate's, fetched from the program whenever
 * the source, the store's track list or the drawer's open state changes (the preview shows the
 * store's list). Held by the screen from its start, so the drawer button counts it while closed.
 */
export function useDrawerSourceList(source: number | null, drawerOpen: boolean): TrackRecord[] {
  const storeTracks = appStore((s) => s.tracks);
  const [fetched, setFetched] = useState<TrackRecord[]>([]);
  useEffect(() => {
    if (!backendApi.isNativeShell) return;
    let current = true;
    backendApi.searchTracks({ crate_id: source, limit: 2000 }).then(
      (list) => current && setFetched(list),
      () => current && setFetched([]),
    );
    return () => {
      current = false;
    };
  }, [source, storeTracks, drawerOpen]);
  return backendApi.isNativeShell ? fetched : storeTracks;
}

/** The drawer's source and filter: screen state, kept while the drawer is closed. */
export interface DrawerChoice {
  source: number | null;
  filter: string;
}

export function AutoplayLibraryDrawer({ list, choice, onChoice, expanded, onExpand, onAdded }: {
  list: readonly TrackRecord[];
  choice: DrawerChoice;
  onChoice: (choice: DrawerChoice) => void;
  expanded: boolean;
  onExpand: (expanded: boolean) => void;
  onAdded: (count: number) => void;
}) {
  const crates = appStore((s) => s.crates);
  const played = appStore((s) => s.playedTrackIds);
  const fontSize = appStore((s) => s.listFontSizePx);
  const { source, filter } = choice;
  const shown = useMemo(() => list.filter((track) => matchesFilter(track, filter, false)), [list, filter]);

  const add = (tracks: TrackRecord[]) => {
    appStore.getState().appendTracksToAutoplayQueue(tracks);
    onAdded(tracks.length);
  };

  return (
    <div className={`flex min-h-0 flex-col border-b border-(--border-subtle) bg-(--bg-chassis) ${expanded ? "flex-1" : "shrink-0"}`} data-testid="autoplay-drawer">
      <div className="flex shrink-0 items-center gap-2 px-2 py-1 text-[11px]">
        <span className="text-(--text-muted)">Source:</span>
        <select
          className="h-6 max-w-[300px] rounded border border-(--border-subtle) bg-(--bg-input-well) text-(--text-primary)"
          title="Choose All Library Songs or any Prep Studio Playlist / Crate"
          value={source ?? ""}
          onChange={(event) => onChoice({ ...choice, source: event.target.value === "" ? null : Number(event.target.value) })}
        >
          <option value="">All Library Songs (Imported Files &amp; Folders)</option>
          {/* An option holds text alone, so the name is isolated within it. */}
          {crates.map((crate) => (
            <option key={crate.id} value={crate.id}>
              Playlist: {isolated(crate.name)} ({crate.is_smart_crate ? "Smart" : crate.track_count})
            </option>
          ))}
        </select>
        <input
          className="h-6 w-[200px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-(--text-primary)"
          placeholder="Filter library / playlist..."
          value={filter}
          onChange={(event) => onChoice({ ...choice, filter: event.target.value })}
        />
        <button type="button" className="h-6 rounded border border-(--border-subtle) px-2 text-(--text-secondary)" title="Expand or collapse Library file browser height" onClick={() => onExpand(!expanded)}>
          {expanded ? "Compact View" : "Expand List"}
        </button>
        <button type="button" className="ml-auto h-6 rounded border border-[#22C55E] px-2 font-bold text-[#22C55E] disabled:opacity-40" disabled={shown.length === 0} onClick={() => add(shown)}>
          + Add All ({shown.length})
        </button>
      </div>
      <div className="grid min-h-0 grid-cols-1 gap-1 overflow-y-auto px-2 pb-2 min-[900px]:grid-cols-2 min-[1300px]:grid-cols-3" style={{ maxHeight: expanded ? undefined : COMPACT_DRAWER_LIST_PX, fontSize: Math.max(12, fontSize - 1) }}>
        {shown.map((track) => (
          <button
            key={track.id}
            type="button"
            className="flex min-w-0 items-center gap-1.5 rounded border border-(--border-subtle) bg-(--bg-deck-panel) px-2 py-1 text-left hover:border-(--border-focus)"
            onClick={() => add([track])}
          >
            {played[track.id] && <Star aria-label="Played" className="h-3 w-3 shrink-0 fill-[#F59E0B] text-[#F59E0B]" />}
            <span className="min-w-0 flex-1">
              <span className="block truncate font-semibold text-(--text-primary)">{track.title}</span>
              <span className="block truncate text-[0.8em] text-(--text-muted)">
                <bdi>{track.artist}</bdi> • <bdi>{fileNameOfPath(track.file_path)}</bdi> • {durationText(track)}
              </span>
            </span>
            <span className="shrink-0 rounded bg-[#22C55E]/20 px-1 text-[10px] font-bold text-[#22C55E]">+ Add</span>
          </button>
        ))}
      </div>
    </div>
  );
}
