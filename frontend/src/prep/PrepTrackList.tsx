// The prep studio's middle column: the selected crate's tracks (or the whole library) with search,
// check boxes, the add panel, imports, the gig check and sending the list to autoplay. Page
// script thread; the import and gig commands go straight to the client.
import { useDeferredValue, useEffect, useState, type RefObject } from "react";
import { Minus, X } from "lucide-react";
import { backendApi } from "../backend/pageBackend";
import { usePathImport } from "../components/PathImport";
import { libraryImportStatus, withImportProblems } from "../components/importReport";
import type { CrateRecord, GigCrateReport, ImportReport, TrackRecord } from "../backend/records";
import { TRACK_DRAG_TYPE } from "../components/deck/DeckPanel";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { filterTracksByText, normalisedFilter } from "../stems/stemMixing";
import { fileNameOfPath } from "../tracks/columns";
import { addCandidates, gigBannerText, isPlaylist, previewGigReport, prepListFields, smartRulesSummary, sourceLabel } from "./prepLogic";
import { isolated } from "../common/bidi";
import { liveTelemetry } from "../store/liveTelemetry";
import { askWhileOnAir } from "../store/onAirCheck";
import { ReplaceOnAirDialog } from "./ReplaceOnAirDialog";
import { usePrepTracks } from "./usePrepTracks";
import { bpmText, keyText } from "../tracks/measured";

export interface PrepTrackListProps {
  panel: RefObject<HTMLDivElement | null>;
  dropOverPanel: boolean;
  setStatus: (text: string) => void;
  addSongs: (crateId: number, ids: number[]) => Promise<void>;
  checked: ReadonlySet<number>;
  setChecked: (ids: Set<number>) => void;
  targetId: number | null;
  setTargetId: (id: number) => void;
  selectedTrackId: number | null;
  selectTrack: (track: TrackRecord) => void;
}

const ADD_GRID_LIMIT = 80;

const smallButton = "h-6 shrink-0 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-2 text-[10px] font-bold text-(--text-secondary) hover:border-[#4338CA] disabled:opacity-40";

function AddPanel({ crate, tracks, addSongs }: { crate: CrateRecord; tracks: TrackRecord[]; addSongs: (crateId: number, ids: number[]) => Promise<void> }) {
  const crates = appStore((s) => s.crates);
  const native = appStore((s) => s.isNativeShell);
  const [source, setSource] = useState<"all" | number>("all");
  const [filterText, setFilterText] = useState("");
  const [sourceList, setSourceList] = useState<TrackRecord[]>([]);

  useEffect(() => {
    if (!native) {
      setSourceList(tracks);
      return;
    }
    let current = true;
    backendApi
      .searchTracks({ crate_id: source === "all" ? null : source })
      .then((list) => {
        if (current) setSourceList(list);
      })
      .catch((error: unknown) => console.warn("[Quorvane] reading the add panel's source failed", error));
    return () => {
      current = false;
    };
  }, [native, source, tracks]);

  const candidates = addCandidates(sourceList, tracks, normalisedFilter(useDeferredValue(filterText)));
  return (
    <div className="flex max-h-[230px] shrink-0 flex-col gap-1 rounded border border-[#4338CA] bg-(--bg-card-elevated) p-2" data-testid="add-panel">
      <div className="flex items-center gap-1.5 text-[11px] text-(--text-primary)">
        <span className="truncate">Add to &quot;{crate.name}&quot; from:</span>
        <select
          aria-label="Source"
          className="h-6 rounded border border-(--border-subtle) bg-(--bg-input-well) px-1 text-[11px]"
          value={String(source)}
          onChange={(event) => setSource(event.target.value === "all" ? "all" : Number(event.target.value))}
        >
          <option value="all">All Library Tracks</option>
          {crates
            .filter((c) => c.id !== crate.id)
            .map((c) => (
              <option key={c.id} value={c.id}>
                {sourceLabel(c)}
              </option>
            ))}
        </select>
        <input
          className="h-6 min-w-0 flex-1 rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 text-[11px] outline-none"
          placeholder="Filter source songs..."
          value={filterText}
          onChange={(event) => setFilterText(event.target.value)}
        />
        <button type="button" className={smallButton} disabled={candidates.length === 0} onClick={() => void addSongs(crate.id, candidates.map((t) => t.id))}>
          + Add All ({candidates.length})
        </button>
      </div>
      <div className="grid min-h-0 grid-cols-2 gap-1 overflow-y-auto">
        {candidates.slice(0, ADD_GRID_LIMIT).map((track) => (
          <div key={track.id} className="flex items-center gap-1 rounded bg-(--bg-input-well) px-1.5 py-0.5 text-[10.5px]" data-testid={`add-candidate-${track.id}`}>
            <span className="min-w-0 flex-1 truncate text-(--text-primary)">
              <bdi>{track.title}</bdi> <span className="text-(--text-muted)">• <bdi>{track.artist}</bdi></span>
            </span>
            <button type="button" className="shrink-0 rounded px-1 font-bold text-[#22C55E] hover:bg-[#22C55E22]" aria-label={`Add ${track.title}`} onClick={() => void addSongs(crate.id, [track.id])}>
              + Add
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

export function PrepTrackList(props: PrepTrackListProps) {
  const { panel, dropOverPanel, setStatus, addSongs, checked, setChecked, targetId, setTargetId, selectedTrackId, selectTrack } = props;
  const tracks = usePrepTracks();
  const crates = appStore((s) => s.crates);
  const selectedCrateId = appStore((s) => s.selectedCrateId);
  const fontSize = appStore((s) => s.listFontSizePx);
  const native = appStore((s) => s.isNativeShell);
  const [searchText, setSearchText] = useState("");
  const [addOpen, setAddOpen] = useState(false);
  const [gigRunning, setGigRunning] = useState(false);
  const [gigReport, setGigReport] = useState<GigCrateReport | null>(null);
  const [replacing, setReplacing] = useState<TrackRecord | null>(null);

  const crate = crates.find((c) => c.id === selectedCrateId) ?? null;
  const playlist = isPlaylist(crate) ? crate : null;
  const playlists = crates.filter((c) => !c.is_smart_crate);
  const target = playlists.find((c) => c.id === targetId) ?? null;
  const shown = filterTracksByText(tracks, normalisedFilter(useDeferredValue(searchText)), prepListFields);

  const pathImport = usePathImport({ onStatus: setStatus, onImported: (tracks, folder, report) => void addImported(tracks, folder, report) });
  const addImported = async (imported: TrackRecord[], folder: boolean, report: ImportReport) => {
    if (imported.length === 0) return;
    const n = imported.length;
    if (playlist) {
      try {
        await appStore.getState().addTracksToCrate(playlist.id, imported.map((t) => t.id));
      } catch {
        return;
      }
      setStatus(withImportProblems(folder ? `Added ${n} folder track(s) to "${isolated(playlist.name)}".` : `Added ${n} file(s) to "${isolated(playlist.name)}".`, report));
    } else {
      sendQuietly(appStore.getState().refreshLibrary());
      setStatus(withImportProblems(libraryImportStatus(report, folder), report));
    }
  };

  const verifyForGig = async () => {
    setGigRunning(true);
    try {
      if (!native) {
        setGigReport(previewGigReport(shown.length));
        return;
      }
      const report = await backendApi.verifyCrateForGig(selectedCrateId);
      setGigReport(report);
      sendQuietly(appStore.getState().refreshLibrary());
    } catch (error) {
      setStatus(`Gig check failed: ${failureText(error)}`);
    } finally {
      setGigRunning(false);
    }
  };

  const sendToAutoplay = () => {
    const store = appStore.getState();
    store.appendTracksToAutoplayQueue(shown);
    setStatus(`Sent ${shown.length} track(s) to Autoplay Playlist.`);
    store.setLayout("autoplay");
  };

  const toggleChecked = (id: number) => {
    const next = new Set(checked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setChecked(next);
  };

  const removeFromPlaylist = async (track: TrackRecord) => {
    if (!playlist) return;
    try {
      await appStore.getState().removeTrackFromCrate(playlist.id, track.id);
      setStatus(`Removed track from "${isolated(playlist.name)}".`);
    } catch {
      // The list keeps its rows; the next refresh shows what holds.
    }
  };

  const loadForAudition = (track: TrackRecord) => {
    selectTrack(track);
    sendQuietly(appStore.getState().loadTrackToDeck(0, track));
  };
  // Deck A is the audition player and may be the deck the audience hears: while it plays through
  // the mixer to the master (as the program has it, whichever page or controller set it), Prep
  // asks first, and declining leaves deck A and the selection as they were.
  const prep = (track: TrackRecord) =>
    askWhileOnAir([0], { mix: appStore.getState, live: liveTelemetry, api: backendApi }, () => setReplacing(track), () => loadForAudition(track));

  return (
    <div
      ref={panel}
      className={`flex min-w-0 flex-1 flex-col gap-1.5 overflow-hidden rounded-md border bg-(--bg-deck-panel) p-2 ${dropOverPanel ? "border-[#00E5FF] ring-1 ring-[#00E5FF]" : "border-(--border-subtle)"}`}
      data-testid="prep-track-panel"
    >
      <div className="flex shrink-0 items-center gap-1.5">
        <span className="min-w-0 truncate text-[12px] font-bold text-(--text-primary)" data-testid="prep-heading">
          {crate ? crate.name : "All Library Tracks"} ({shown.length})
        </span>
        <input
          type="search"
          className="ml-auto h-6 w-[190px] shrink rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
          placeholder="Search tracks or filenames..."
          value={searchText}
          onChange={(event) => setSearchText(event.target.value)}
        />
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-1">
        {playlist && (
          <button type="button" className={smallButton} onClick={() => setAddOpen(!addOpen)}>
            {addOpen ? "Close Add Songs" : "+ Add Library Songs"}
          </button>
        )}
        <button type="button" className={smallButton} onClick={() => void pathImport.choose(false)}>
          Import Files...
        </button>
        <button type="button" className={smallButton} onClick={() => void pathImport.choose(true)}>
          Import Folder...
        </button>
        <button
          type="button"
          className={smallButton}
          disabled={gigRunning}
          title="Check all tracks exist on disk and pre-generate any missing waveforms, BPM grids, and -14 LUFS auto-gain"
          onClick={() => void verifyForGig()}
        >
          {gigRunning ? "Verifying..." : "Verify for Gig"}
        </button>
        <button
          type="button"
          className={`${smallButton} ml-auto border-[#22C55E88] text-[#22C55E]`}
          disabled={shown.length === 0}
          title="Append these songs to Autoplay and switch to Autoplay tab"
          onClick={sendToAutoplay}
        >
          Send to Autoplay
        </button>
      </div>
      {pathImport.field}
      {gigReport && (
        <div
          className="flex shrink-0 items-center gap-2 rounded border px-2 py-1 text-[11px]"
          style={(gigReport.missing_files ?? []).length > 0 ? { color: "#F59E0B", borderColor: "#F59E0B", background: "#F59E0B14" } : { color: "#22C55E", borderColor: "#22C55E", background: "#22C55E14" }}
          data-testid="gig-banner"
        >
          <span className="min-w-0 flex-1">{gigBannerText(gigReport)}</span>
          <button type="button" aria-label="Close gig check" onClick={() => setGigReport(null)}>
            <X size={12} />
          </button>
        </div>
      )}
      {checked.size > 0 && playlists.length > 0 && (
        <div className="flex shrink-0 items-center gap-1.5 rounded bg-[#4338CA33] px-2 py-1 text-[11px] text-(--text-primary)" data-testid="selection-bar">
          <span>{checked.size} selected →</span>
          <select aria-label="Target playlist" className="h-6 rounded border border-(--border-subtle) bg-(--bg-input-well) px-1 text-[11px]" value={targetId ?? ""} onChange={(event) => setTargetId(Number(event.target.value))}>
            {playlists.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
          <button type="button" className={smallButton} disabled={target === null} onClick={() => target && void addSongs(target.id, [...checked])}>
            Add to Playlist
          </button>
        </div>
      )}
      {playlist && addOpen && <AddPanel crate={playlist} tracks={tracks} addSongs={addSongs} />}
      {replacing && (
        <ReplaceOnAirDialog
          playing={appStore.getState().loadedTracks[0] ?? null}
          next={replacing}
          onKeep={() => setReplacing(null)}
          onReplace={() => {
            setReplacing(null);
            loadForAudition(replacing);
          }}
        />
      )}
      {shown.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 px-6 text-center text-[11px] text-(--text-secondary)" data-testid="prep-empty">
          <span className="text-[13px] font-bold text-(--text-primary)">{crate ? `"${crate.name}" is empty` : "No tracks found"}</span>
          {playlist ? (
            <>
              <span>Drag audio files or folders directly from your file manager onto this panel, or copy songs from another playlist / your Library:</span>
              <div className="flex gap-1.5">
                <button type="button" className={smallButton} onClick={() => setAddOpen(true)}>
                  Add From Another Playlist / Library
                </button>
                <button type="button" className={smallButton} onClick={() => void pathImport.choose(false)}>
                  Browse Files...
                </button>
              </div>
            </>
          ) : crate?.is_smart_crate ? (
            <span data-testid="smart-crate-empty">
              A smart crate fills itself with the analysed library tracks that match its rules ({smartRulesSummary(crate.smart_rules_json)}). None match yet: import tracks, or edit its rules.
            </span>
          ) : (
            <span>Drag audio folders/files from your file manager or adjust your search query.</span>
          )}
        </div>
      ) : (
        <div className="min-h-0 flex-1 overflow-y-auto" style={{ fontSize }} data-testid="prep-rows">
          {shown.map((track, index) => {
            const selected = track.id === selectedTrackId;
            return (
              <div
                key={track.id}
                draggable
                className={`flex cursor-pointer items-center gap-1.5 border-b border-[#16162C] px-1 py-0.5 ${selected ? "bg-[#4338CA44]" : "hover:bg-(--bg-card-elevated)"}`}
                data-testid={`prep-row-${track.id}`}
                onClick={() => selectTrack(track)}
                onDragStart={(event) => {
                  event.dataTransfer.setData(TRACK_DRAG_TYPE, String(track.id));
                  event.dataTransfer.effectAllowed = "copy";
                }}
              >
                <input
                  type="checkbox"
                  aria-label={`Select ${track.title}`}
                  checked={checked.has(track.id)}
                  onClick={(event) => event.stopPropagation()}
                  onChange={() => toggleChecked(track.id)}
                />
                {/* Widths in em: the row's text follows the list font size. */}
                <span className="font-num w-[2.4em] shrink-0 text-right text-(--text-secondary)">{index + 1}.</span>
                <div className="flex min-w-0 flex-1 flex-col leading-tight">
                  <span className="truncate text-(--text-primary)">{track.title}</span>
                  <span className="truncate text-[0.85em] text-(--text-secondary)">
                    <bdi>{track.artist}</bdi> • <bdi>{fileNameOfPath(track.file_path)}</bdi>
                  </span>
                </div>
                <span className="font-num w-[3.3em] shrink-0 text-right text-(--text-secondary)">{bpmText(track)}</span>
                <span className="font-num min-w-[2.9em] shrink-0 rounded bg-(--bg-input-well) px-[0.3em] text-center text-[0.85em] whitespace-nowrap text-[#22C55E]">{keyText(track)}</span>
                <button
                  type="button"
                  title="Load onto Audition Player"
                  className="h-5 shrink-0 rounded border border-[#00E5FF88] px-1.5 text-[10px] font-bold text-[#00E5FF]"
                  onClick={(event) => {
                    event.stopPropagation();
                    prep(track);
                  }}
                >
                  Prep
                </button>
                {crate === null && target && (
                  <button
                    type="button"
                    title={`Add to "${isolated(target.name)}"`}
                    className="h-5 shrink-0 rounded border border-(--border-subtle) px-1 text-[10px] font-bold text-(--text-secondary)"
                    onClick={(event) => {
                      event.stopPropagation();
                      void addSongs(target.id, [track.id]);
                    }}
                  >
                    + Playlist
                  </button>
                )}
                {playlist && (
                  <button
                    type="button"
                    title="Remove song from this playlist"
                    aria-label={`Remove ${track.title} from this playlist`}
                    className="h-5 shrink-0 rounded border border-(--border-subtle) px-1 text-(--text-muted) hover:text-[#EF4444]"
                    onClick={(event) => {
                      event.stopPropagation();
                      void removeFromPlaylist(track);
                    }}
                  >
                    <Minus size={10} />
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
