// The song browser under the decks: toolbar (search, smart query, filter toggles, locate, columns,
// folder import), the crates sidebar, the virtual track list and the automix queue panel. Its list
// is the store's search result narrowed again by libraryFilter.ts. Page's script thread.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import { appStore } from "../store/appStore";
import { liveTelemetry } from "../store/liveTelemetry";
import { failureText, sendQuietly } from "../store/storeContext";
import { ColumnChooser } from "../tracks/ColumnChooser";
import {
  columnGridTemplate,
  columnsMinWidthPx,
  LIBRARY_COLUMNS_KEY,
  listFontStyle,
  LIBRARY_DEFAULT_COLUMNS,
  LIBRARY_KEY_TRACK,
  loadColumns,
  columnsText,
  type TrackColumnKey,
} from "../tracks/columns";
import { indexOfDeckTrack, libraryRowHeight, nextIdleDeck, referenceDeck, shownTracks } from "./libraryFilter";
import { LibraryRow, LOAD_DECK_COLUMN_PX, TRACK_COLUMN_BY_KEY } from "./LibraryRow";
import { useWindowWidth } from "../shell/useWindowWidth";
import { inDesktopWindow } from "../shell/windowKind";
import { libraryImportStatus, scanStatus, withImportProblems } from "../components/importReport";
import { CRATE_DEFAULT_COLOUR, shownColour } from "../common/colour";
import { isolated } from "../common/bidi";
import { bpmText, keyText, playedKey } from "../tracks/measured";

export const HIGHLIGHT_MS = 1800;
/** The list's header row, inside the scrolled box so that it follows a sideways scroll. */
const HEADER_ROW_PX = 20;
export const FOLDER_CHOOSER_NEEDS_WINDOW = "Type the folder's path: choosing a folder needs the desktop window.";
const SMART_QUERY_MIN_WIDTH_PX = 1280;
const OVERSCAN_ROWS = 10;

function ToggleButton({ label, lit, colour, title, onClick, disabled }: {
  label: string;
  lit?: boolean;
  colour?: string;
  title?: string;
  onClick: () => void;
  disabled?: boolean;
}) {
  const accent = colour ?? "#4338CA";
  return (
    <button
      type="button"
      title={title}
      aria-pressed={lit}
      disabled={disabled}
      className="h-6 shrink-0 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-2 text-[10.5px] font-semibold whitespace-nowrap text-(--text-secondary) hover:border-(--border-focus) disabled:opacity-40"
      style={lit ? { background: `${accent}33`, borderColor: accent, color: accent } : undefined}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

function matchTooltip(reference: TrackRecord | null): string {
  if (reference === null) return "Load a track onto a deck to find compatible next tracks (±6% BPM + Camelot Key)";
  return `Rescue Filter: Unplayed tracks matching "${isolated(reference.title)}" (${reference.bpm.toFixed(0)} BPM ±6% & Camelot ${reference.camelot_key})`;
}

/** `givesWay`: the list yields its room to the decks above, down to its toolbar and column header. */
export function LibraryBrowser({ givesWay = false }: { givesWay?: boolean }) {
  const tracks = appStore((s) => s.tracks);
  const libraryTotal = appStore((s) => s.libraryTrackTotal);
  const crates = appStore((s) => s.crates);
  const layout = appStore((s) => s.layout);
  const searchQuery = appStore((s) => s.searchQuery);
  const selectedCrateId = appStore((s) => s.selectedCrateId);
  const harmonicOnly = appStore((s) => s.harmonicFilterOnly);
  const matchActiveDeck = appStore((s) => s.matchActiveDeckFilter);
  const stemsOnly = appStore((s) => s.stemsOnlyFilter);
  const loadedTracks = appStore((s) => s.loadedTracks);
  // Only the decks: the header's figures (engine load, master tempo) never re-filter the list.
  const telemetryDecks = appStore((s) => s.uiTelemetry.decks);
  const telemetry = useMemo(() => ({ decks: telemetryDecks }), [telemetryDecks]);
  const playedTrackIds = appStore((s) => s.playedTrackIds);
  const automixActive = appStore((s) => s.automixActive);
  const automixQueue = appStore((s) => s.automixQueue);
  const fontSize = appStore((s) => s.listFontSizePx);
  // As text, so that other deck controls (a fader moving) never re-filter the list.
  const keyShiftText = appStore((s) => s.deckControls.map((controls) => controls.keyShift).join(","));
  const keyShifts = useMemo(() => keyShiftText.split(",").map(Number), [keyShiftText]);

  const [status, setStatus] = useState("");
  // The files the last import could not read, listed on request under the status when there are
  // several (the status names one alone).
  const [unreadable, setUnreadable] = useState<string[]>([]);
  const [showUnreadable, setShowUnreadable] = useState(false);
  const [smartQuery, setSmartQuery] = useState("");
  // The Smart Query field stands for the search it made: once that search is cleared (the search
  // field's ×, a cleared filter), a query left in it would claim a filter the list no longer has.
  useEffect(() => {
    if (searchQuery === "") setSmartQuery("");
  }, [searchQuery]);
  const folder = appStore((s) => s.libraryFolderText);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const [pendingLocate, setPendingLocate] = useState<number | null>(null);
  const [columns, setColumns] = useState<TrackColumnKey[]>(() => loadColumns(LIBRARY_COLUMNS_KEY, LIBRARY_DEFAULT_COLUMNS));
  const wide = useWindowWidth() >= SMART_QUERY_MIN_WIDTH_PX;
  const deckCount = layout === "4-deck" ? 4 : 2;

  // Telemetry arrives every 66 ms; the list is recomputed then, but rows whose track and marks
  // did not change are memoised and do not render again.
  const shown = useMemo(
    () => shownTracks({ tracks, searchQuery, stemsOnly, harmonicOnly, matchActiveDeck, loadedTracks, telemetry, playedTrackIds, keyShifts }),
    [tracks, searchQuery, stemsOnly, harmonicOnly, matchActiveDeck, loadedTracks, telemetry, playedTrackIds, keyShifts],
  );
  const matchRef = useMemo(() => {
    const deck = referenceDeck(loadedTracks, telemetry);
    if (deck === null) return null;
    const track = loadedTracks[deck]!;
    return { ...track, camelot_key: playedKey(track, keyShifts[deck] ?? 0) };
  }, [loadedTracks, telemetry, keyShifts]);

  const scroller = useRef<HTMLDivElement>(null);
  const rowHeight = libraryRowHeight(fontSize);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: useCallback(() => rowHeight, [rowHeight]),
    overscan: OVERSCAN_ROWS,
    scrollMargin: HEADER_ROW_PX,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);

  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const highlightRow = useCallback(
    (id: number, index: number) => {
      virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
      setHighlighted(id);
      clearTimeout(highlightTimer.current);
      highlightTimer.current = setTimeout(() => setHighlighted((current) => (current === id ? null : current)), HIGHLIGHT_MS);
    },
    [virtualizer],
  );
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  useEffect(() => {
    if (pendingLocate === null) return;
    const index = shown.findIndex((track) => track.id === pendingLocate);
    if (index < 0) return;
    setPendingLocate(null);
    highlightRow(pendingLocate, index);
  }, [shown, pendingLocate, highlightRow]);

  const locate = (n: 1 | 2) => {
    const track = loadedTracks[n - 1];
    if (!track) {
      setStatus(`Deck ${n} has no track loaded.`);
      return;
    }
    const index = indexOfDeckTrack(shown, track);
    if (index >= 0) {
      highlightRow(shown[index]!.id, index);
      setStatus(`Located Deck ${n}: "${isolated(track.title)}"`);
      return;
    }
    const state = appStore.getState();
    if (state.searchQuery !== "") state.setSearchQuery("");
    if (state.harmonicFilterOnly) state.toggleHarmonicFilter();
    if (state.matchActiveDeckFilter) state.toggleMatchActiveDeckFilter();
    if (state.stemsOnlyFilter) state.toggleStemsOnlyFilter();
    if (state.selectedCrateId !== null) state.setSelectedCrateId(null);
    setPendingLocate(track.id);
    setStatus(`Switched to All Tracks to locate Deck ${n}: "${isolated(track.title)}"`);
  };

  const importFolder = async () => {
    setUnreadable([]);
    setShowUnreadable(false);
    if (!backendApi.isNativeShell) {
      setStatus("Folder import runs in the native Linux desktop build.");
      return;
    }
    try {
      if (folder.trim() === "" && !inDesktopWindow()) {
        setStatus(FOLDER_CHOOSER_NEEDS_WINDOW);
        return;
      }
      if (folder.trim() === "") {
        // No path typed: the folder chooser, as the prep studio's import; its tracks are analysed
        // in the background, so the status claims no analysis.
        setStatus("Choose a music folder to import...");
        const report = await backendApi.pickAndImportFolder();
        const n = report.tracks.length;
        const done = n > 0 ? libraryImportStatus(report, true) : report.unreadable.length > 0 ? "" : "No audio files found or folder selection cancelled.";
        setStatus(withImportProblems(done, report, true));
        setUnreadable(report.unreadable);
        if (n > 0) sendQuietly(appStore.getState().refreshLibrary());
        return;
      }
      setStatus("Analyzing audio files, beatgrids, Camelot keys & stems...");
      const report = await backendApi.scanMusicFolder(folder);
      setStatus(scanStatus(report));
      setUnreadable(report.unreadable);
      sendQuietly(appStore.getState().refreshLibrary());
    } catch (error) {
      setStatus(`Scan failed: ${failureText(error)}`);
    }
  };

  const onLoad = useCallback((deck: number, track: TrackRecord) => sendQuietly(appStore.getState().loadTrackToDeck(deck, track)), []);
  const onQueue = useCallback((track: TrackRecord) => appStore.getState().addToAutomixQueue(track), []);
  const onDoubleClick = useCallback(
    (track: TrackRecord) => {
      const deck = nextIdleDeck(deckCount, appStore.getState().loadedTracks, liveTelemetry.current);
      sendQuietly(appStore.getState().loadTrackToDeck(deck, track));
    },
    [deckCount],
  );

  const template = `${columnGridTemplate(columns, LIBRARY_KEY_TRACK)} ${LOAD_DECK_COLUMN_PX}px`;
  // Below this the columns would cut their text: the list scrolls sideways instead.
  const minListWidth = columnsMinWidthPx(columns, fontSize, LIBRARY_KEY_TRACK) + LOAD_DECK_COLUMN_PX;
  const onDeckA = loadedTracks[0] ?? null;
  const onDeckB = loadedTracks[1] ?? null;
  const locateTitle = (n: 1 | 2, track: TrackRecord | null) =>
    track ? `Auto-scroll to Deck ${n} current track: ${isolated(track.title)}` : `No track loaded on Deck ${n}`;
  const showQueue = automixActive || automixQueue.length > 0;

  return (
    <div className={`flex flex-1 flex-col bg-(--bg-background) ${givesWay ? "min-h-[72px] basis-[72px]" : "min-h-[190px]"}`} data-testid="library-browser">
      <div className="flex shrink-0 items-center gap-1.5 border-b border-(--border-subtle) px-2 py-1">
        <input
          type="search"
          aria-label="Search library"
          placeholder="Search title, artist, BPM, Camelot key..."
          className="h-6 w-[270px] shrink-0 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
          value={searchQuery}
          onChange={(event) => appStore.getState().setSearchQuery(event.target.value)}
        />
        {wide && (
          <form
            className="flex shrink-0 items-center gap-1"
            onSubmit={(event) => {
              event.preventDefault();
              appStore.getState().setSearchQuery(smartQuery);
            }}
          >
            <input
              aria-label="Smart Query"
              placeholder="Smart Query (e.g. 124-130 or 8A)"
              className="h-6 w-[210px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
              value={smartQuery}
              onChange={(event) => setSmartQuery(event.target.value)}
            />
            <button type="submit" className="h-6 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-2 text-[10.5px] font-semibold text-(--text-secondary)">
              Filter
            </button>
          </form>
        )}
        <ToggleButton label="Match Active Deck" lit={matchActiveDeck} colour="#22C55E" title={matchTooltip(matchRef)} onClick={() => appStore.getState().toggleMatchActiveDeckFilter()} />
        <ToggleButton label="Harmonic Match" lit={harmonicOnly} colour="#A855F7" title="Show only tracks harmonically compatible with the current Master Deck" onClick={() => appStore.getState().toggleHarmonicFilter()} />
        <ToggleButton label="Stems Ready" lit={stemsOnly} colour="#EC4899" onClick={() => appStore.getState().toggleStemsOnlyFilter()} />
        <ToggleButton label="D1" colour="#00E5FF" lit={false} disabled={!onDeckA} title={locateTitle(1, onDeckA)} onClick={() => locate(1)} />
        <ToggleButton label="D2" colour="#FF2A85" lit={false} disabled={!onDeckB} title={locateTitle(2, onDeckB)} onClick={() => locate(2)} />
        <ColumnChooser
          visibleColumns={columns}
          defaultColumns={LIBRARY_DEFAULT_COLUMNS}
          onChange={(next) => {
            setColumns(next);
            appStore.getState().keepDisplaySetting(LIBRARY_COLUMNS_KEY, columnsText(next));
          }}
        />
        <input
          aria-label="Music Folder Path"
          placeholder="/home/you/Music"
          className="h-6 w-[130px] min-w-[80px] shrink rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
          value={folder}
          onChange={(event) => appStore.getState().setLibraryFolderText(event.target.value)}
        />
        <ToggleButton label="Import Folder" onClick={() => void importFolder()} />
      </div>
      {status !== "" && (
        <div className="flex shrink-0 flex-col gap-0.5 border-b border-(--border-subtle) bg-(--bg-chassis) px-2 py-0.5 text-[11px] text-(--text-secondary)">
          <div className="flex items-center gap-2">
            <span className="min-w-0 flex-1" data-testid="library-status">
              {status}
            </span>
            {unreadable.length > 1 && (
              <button type="button" className="shrink-0 rounded border border-[#F59E0B] px-1.5 text-[10.5px] font-semibold text-[#F59E0B]" aria-expanded={showUnreadable} onClick={() => setShowUnreadable(!showUnreadable)}>
                {showUnreadable ? "Hide Details" : "Details"}
              </button>
            )}
            <button type="button" title="Dismiss" aria-label="Dismiss status" className="shrink-0 px-1 text-[12px] text-(--text-muted) hover:text-(--text-primary)" onClick={() => setStatus("")}>
              ×
            </button>
          </div>
          {showUnreadable && (
            <ul className="max-h-[96px] overflow-y-auto pl-3 font-mono text-[10.5px] text-[#FCD34D]" data-testid="unreadable-files">
              {unreadable.map((failure, i) => (
                <li key={i} className="break-all">
                  {failure}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <nav className="flex w-[168px] shrink-0 flex-col overflow-y-auto border-r border-(--border-subtle) bg-(--bg-chassis) py-1 text-[11px]" aria-label="Crates & Playlists">
          <div className="px-2 pb-1 text-[9.5px] font-bold tracking-wider text-(--text-muted) uppercase">Crates &amp; Playlists</div>
          <CrateEntry name="All Tracks" count={libraryTotal} selected={selectedCrateId === null} onClick={() => appStore.getState().setSelectedCrateId(null)} />
          {crates.map((crate) => (
            <CrateEntry
              key={crate.id}
              name={crate.name}
              colour={shownColour(crate.color_hex, CRATE_DEFAULT_COLOUR)}
              // A smart crate has no members to count: the library finds its tracks by its rules.
              count={crate.is_smart_crate ? undefined : crate.track_count}
              smart={crate.is_smart_crate}
              selected={selectedCrateId === crate.id}
              onClick={() => appStore.getState().setSelectedCrateId(crate.id)}
            />
          ))}
        </nav>
        <div ref={scroller} className="min-h-0 min-w-0 flex-1 overflow-auto" style={listFontStyle(fontSize)} data-testid="library-rows">
          <div
            className="sticky top-0 z-10 grid border-b border-(--border-subtle) bg-(--bg-chassis) text-[10px] font-semibold text-(--text-secondary)"
            style={{ gridTemplateColumns: template, height: HEADER_ROW_PX, minWidth: minListWidth }}
          >
            {columns.map((key) => (
              <div key={key} className={`px-2 py-0.5 ${TRACK_COLUMN_BY_KEY[key]?.align === "right" ? "text-right" : ""}`}>
                {TRACK_COLUMN_BY_KEY[key]?.headerLabel}
              </div>
            ))}
            <div className="px-2 py-0.5">Load Deck</div>
          </div>
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize(), minWidth: minListWidth, fontSize }}>
            {virtualizer.getVirtualItems().map((item) => {
              const track = shown[item.index]!;
              return (
                <LibraryRow
                  key={track.id}
                  track={track}
                  index={item.index}
                  top={item.start - HEADER_ROW_PX}
                  height={rowHeight}
                  columns={columns}
                  template={template}
                  deckCount={deckCount}
                  onDeckA={onDeckA?.id === track.id}
                  onDeckB={onDeckB?.id === track.id}
                  played={playedTrackIds[track.id] === true}
                  highlighted={highlighted === track.id}
                  onLoad={onLoad}
                  onQueue={onQueue}
                  onDoubleClick={onDoubleClick}
                />
              );
            })}
          </div>
        </div>
        {showQueue && <QueuePanel queue={automixQueue} running={automixActive} />}
      </div>
    </div>
  );
}

function CrateEntry({ name, colour, count, smart = false, selected, onClick }: {
  name: string;
  colour?: string;
  count?: number;
  smart?: boolean;
  selected: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      className={`mx-1 flex items-center gap-1.5 rounded px-1.5 py-0.5 text-left ${selected ? "bg-[#4338CA]/40 text-(--text-primary)" : "text-(--text-secondary) hover:bg-(--bg-card-elevated)"}`}
      onClick={onClick}
    >
      {colour !== undefined && <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: colour }} />}
      <span className="min-w-0 flex-1 truncate" title={name}>
        {name}
      </span>
      {smart && <Sparkles size={10} color="#FF2A85" aria-label="Smart Crate" className="shrink-0" />}
      {count !== undefined && <span className="font-num text-[10px] text-(--text-muted)">{count}</span>}
    </button>
  );
}

function QueuePanel({ queue, running }: { queue: readonly TrackRecord[]; running: boolean }) {
  return (
    <aside className="flex w-[210px] shrink-0 flex-col border-l border-(--border-subtle) bg-(--bg-chassis) text-[11px]" data-testid="automix-queue-panel">
      <div className="flex items-center justify-between px-2 py-1 text-[10px] font-bold">
        <span className="text-(--text-secondary)">AUTOMIX QUEUE ({queue.length})</span>
        <span style={{ color: running ? "#22C55E" : "#94A3B8" }}>{running ? "RUNNING" : "PAUSED"}</span>
      </div>
      {queue.length === 0 ? (
        <p className="px-2 text-[10.5px] text-(--text-muted)">Click + on tracks to queue seamless beat-matched transitions.</p>
      ) : (
        <ol className="min-h-0 flex-1 overflow-y-auto px-1">
          {queue.map((track, i) => (
            <li key={`${track.id}-${i}`} className="flex items-center gap-1 rounded px-1 py-0.5 hover:bg-(--bg-card-elevated)">
              <div className="min-w-0 flex-1">
                <div className="truncate text-(--text-primary)">{track.title}</div>
                <div className="font-num truncate text-[9.5px] text-(--text-muted)">
                  {bpmText(track)} BPM • {keyText(track)}
                </div>
              </div>
              <button
                type="button"
                title="Remove from queue"
                aria-label={`Remove ${track.title} from queue`}
                className="h-5 w-5 shrink-0 rounded text-[12px] text-(--text-muted) hover:text-[#EF4444]"
                onClick={() => appStore.getState().removeFromAutomixQueue(track.id)}
              >
                ×
              </button>
            </li>
          ))}
        </ol>
      )}
    </aside>
  );
}
