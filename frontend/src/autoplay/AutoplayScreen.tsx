// The autoplay layout's whole main area: control bar, the two deck cards around the crossfader,
// and the queue with its header, drawer, table, context menu, row drags and desktop file drops;
// it opens the playlist dialogs. The mixing itself is the driver's and the store's; this screen
// calls them and shows their state. Page's script thread.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import { backendApi } from "../backend/pageBackend";
import { usePathImport } from "../components/PathImport";
import { withImportProblems } from "../components/importReport";
import type { SavedPlaylistPayload, TrackRecord } from "../backend/records";
import { indexOfDeckTrack } from "../library/libraryFilter";
import { LoadPlaylistDialog } from "../playlists/LoadPlaylistDialog";
import { SavePlaylistDialog } from "../playlists/SavePlaylistDialog";
import { appStore } from "../store/appStore";
import { liveTelemetry } from "../store/liveTelemetry";
import { askWhileOnAir } from "../store/onAirCheck";
import { readAutoplayListDisplay, SettingKeys, type AutoplayListDisplay } from "../store/settings";
import { failureText, sendQuietly } from "../store/storeContext";
import { ColumnChooser } from "../tracks/ColumnChooser";
import {
  AUTOPLAY_COLUMNS_KEY,
  AUTOPLAY_DEFAULT_COLUMNS,
  AUTOPLAY_KEY_TRACK,
  columnGridTemplate,
  columnsMinWidthPx,
  listFontStyle,
  loadColumns,
  columnsText,
  TRACK_COLUMNS,
  type TrackColumnKey,
} from "../tracks/columns";
import { buildPlaylistFile } from "../tracks/playlistHelpers";
import { AutoplayContextMenu, type MenuAt } from "./AutoplayContextMenu";
import { AutoplayControlBar } from "./AutoplayControlBar";
import { StartOnAirDialog } from "./StartOnAirDialog";
import { AutoplayDeckCard, CrossfaderCard } from "./AutoplayDeckCard";
import { AutoplayLibraryDrawer, useDrawerSourceList, type DrawerChoice } from "./AutoplayLibraryDrawer";
import { AutoplayQueueRow, type QueueRowActions } from "./AutoplayQueueRow";
import {
  dropFiles,
  insertIndexFromMidpoints,
  loadOntoCard,
  matchesFilter,
  NOW_PLAYING,
  onAirStatusText,
  stagingFailureText,
  stagingStatus,
  type DropTarget,
} from "./autoplayScreenLogic";
import { isolated } from "../common/bidi";
import { autoplayLockReason } from "./autoplaySession";

const HIGHLIGHT_MS = 1800;
const DRAG_START_PX = 6;
const EXPANDED_QUEUE_PX = 192;
/** The queue's "#" column and its column of row buttons. */
const QUEUE_NUMBER_PX = 44;
const QUEUE_ACTIONS_PX = 196;

type Dialog =
  | { kind: "none" }
  | { kind: "save" }
  | { kind: "load"; payload: SavedPlaylistPayload | null }
  | { kind: "onAir"; deck: number; index: number | undefined };

interface RowDrag {
  index: number;
  track: TrackRecord;
  startX: number;
  startY: number;
  dragging: boolean;
}

/** What lies under a point: one of the two deck cards, a queue row, or nothing. */
function targetAt(x: number, y: number): { card: 0 | 1 } | { row: number } | null {
  const element = document.elementFromPoint(x, y);
  const card = element?.closest<HTMLElement>("[data-autoplay-card]");
  if (card) return { card: Number(card.dataset.autoplayCard) === 1 ? 1 : 0 };
  const row = element?.closest<HTMLElement>("[data-queue-index]");
  if (row) return { row: Number(row.dataset.queueIndex) };
  return null;
}

export function AutoplayScreen() {
  const queue = appStore((s) => s.automixQueue);
  const cursor = appStore((s) => s.autoplayCursor);
  const activeName = appStore((s) => s.activePlaylistName);
  const played = appStore((s) => s.playedTrackIds);
  const deckA = appStore((s) => s.loadedTracks[0] ?? null);
  const deckB = appStore((s) => s.loadedTracks[1] ?? null);
  const fontSize = appStore((s) => s.listFontSizePx);
  const locked = appStore(autoplayLockReason);

  const [status, setStatus] = useState("");
  const [filter, setFilter] = useState("");
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [drawerExpanded, setDrawerExpanded] = useState(false);
  const [drawerChoice, setDrawerChoice] = useState<DrawerChoice>({ source: null, filter: "" });
  const drawerList = useDrawerSourceList(drawerChoice.source, drawerOpen);
  const [display, setDisplay] = useState<AutoplayListDisplay>(readAutoplayListDisplay);
  const [columns, setColumns] = useState<TrackColumnKey[]>(() => loadColumns(AUTOPLAY_COLUMNS_KEY, AUTOPLAY_DEFAULT_COLUMNS));
  const [drag, setDrag] = useState<RowDrag | null>(null);
  const [pointer, setPointer] = useState({ x: 0, y: 0 });
  const [dragCard, setDragCard] = useState<0 | 1 | null>(null);
  const [dragRow, setDragRow] = useState<number | null>(null);
  const [fileDrag, setFileDrag] = useState<{ card: 0 | 1 | null; insertAt: number } | null>(null);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [dialog, setDialog] = useState<Dialog>({ kind: "none" });
  const tableRef = useRef<HTMLDivElement>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pendingJump = useRef<number | null>(null);

  // Whenever another song goes on air (autoplay's fade, a deck started by hand, in this tab or
  // any other) the line says which; a tab opened meanwhile says it from the start. In a gap it
  // says what autoplay waits for, and never that a song plays.
  const onAir = appStore(onAirStatusText);
  useEffect(() => {
    if (onAir !== "") setStatus(onAir);
    else setStatus((shown) => (shown.startsWith(NOW_PLAYING) ? "" : shown));
  }, [onAir]);

  const dropDeps = useMemo(() => ({ api: backendApi, getState: appStore.getState, live: liveTelemetry }), []);
  const shownRows = useMemo(
    () => queue.map((track, index) => ({ track, index })).filter(({ track }) => matchesFilter(track, filter, true)),
    [queue, filter],
  );
  const missingCount = useMemo(() => queue.filter((track) => track.missing_on_disk).length, [queue]);
  const nextRow = queue.length > 0 ? cursor % queue.length : -1;
  const template = `${QUEUE_NUMBER_PX}px ${columnGridTemplate(columns, AUTOPLAY_KEY_TRACK)} ${QUEUE_ACTIONS_PX}px`;
  // Below this the columns would cut their text: the queue scrolls sideways instead. The rows
  // put 4 px between their tracks and 4 px at each end.
  const minQueueWidth =
    QUEUE_NUMBER_PX + columnsMinWidthPx(columns, fontSize, AUTOPLAY_KEY_TRACK) + QUEUE_ACTIONS_PX + 4 * (columns.length + 1) + 8;
  const dense = display === "dense";

  // Rows take these callbacks as props: they read the store when called, so they never change.
  const rowActions = useMemo<QueueRowActions>(
    () => ({
      stage: (index) => stage(index),
      playFrom: (index) => askOrStart(index),
      move: (from, to) => appStore.getState().moveAutoplayIndex(from, to),
      remove: (index) => appStore.getState().removeAutoplayIndex(index),
      openMenu: (event: MouseEvent, index: number) => {
        event.preventDefault();
        const track = appStore.getState().automixQueue[index];
        if (track) setMenu({ x: event.clientX, y: event.clientY, index, track });
      },
      pointerDown: (event: PointerEvent, index: number) => {
        if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
        const track = appStore.getState().automixQueue[index];
        if (track) setDrag({ index, track, startX: event.clientX, startY: event.clientY, dragging: false });
      },
    }),
    [],
  );

  // A start that would cut the song the audience hears asks first.
  function startNow(index: number | undefined) {
    appStore.getState().startAutoplaySession(index).catch((error: unknown) => setStatus(stagingFailureText(error)));
  }
  function askOrStart(index?: number) {
    if (autoplayLockReason(appStore.getState()) !== null) return startNow(index);
    const deps = { mix: appStore.getState, live: liveTelemetry, api: backendApi };
    askWhileOnAir([0, 1, 2, 3], deps, (deck) => setDialog({ kind: "onAir", deck, index }), () => startNow(index));
  }

  function stage(index: number) {
    const state = appStore.getState();
    const track = state.automixQueue[index];
    if (!track) return;
    if (track.missing_on_disk) {
      setStatus(`Missing file (cannot load): ${isolated(track.file_path)}`);
      return;
    }
    const text = stagingStatus(state.automixQueue, index, state.autoplayLoopPlaylist);
    state.stageAutoplayAtIndex(index).then(
      () => setStatus(text),
      (error: unknown) => setStatus(stagingFailureText(error)),
    );
  }

  const highlightQueueRow = useCallback((index: number) => {
    const row = tableRef.current?.querySelector<HTMLElement>(`[data-queue-index="${index}"]`);
    row?.scrollIntoView({ block: "center", behavior: "smooth" });
    setHighlighted(index);
    clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlighted((current) => (current === index ? null : current)), HIGHLIGHT_MS);
  }, []);
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  // A jump asked for while a filter was set waits until the unfiltered table has rendered.
  useEffect(() => {
    if (pendingJump.current === null || filter !== "") return;
    const index = pendingJump.current;
    pendingJump.current = null;
    requestAnimationFrame(() => highlightQueueRow(index));
  }, [filter, highlightQueueRow]);

  const jumpTo = (deck: 0 | 1) => {
    const n = deck + 1;
    const track = appStore.getState().loadedTracks[deck];
    if (!track) {
      setStatus(`Deck ${n} has no track loaded.`);
      return;
    }
    const index = indexOfDeckTrack(queue, track);
    if (index < 0) {
      setStatus(`"${isolated(track.title)}" (Deck ${n}) is not in the current Autoplay queue.`);
      return;
    }
    setStatus(`Scrolled to Deck ${n}: #${index + 1} "${isolated(track.title)}"`);
    if (filter !== "") {
      pendingJump.current = index;
      setFilter("");
    } else highlightQueueRow(index);
  };

  // Row drags: window listeners for the whole life of the screen, as a drag may leave the table.
  const dragRef = useRef(drag);
  dragRef.current = drag;
  useEffect(() => {
    const onMove = (event: globalThis.PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      if (!current.dragging) {
        if (Math.hypot(event.clientX - current.startX, event.clientY - current.startY) < DRAG_START_PX) return;
        setDrag({ ...current, dragging: true });
      }
      setPointer({ x: event.clientX, y: event.clientY });
      const target = targetAt(event.clientX, event.clientY);
      setDragCard(target && "card" in target ? target.card : null);
      setDragRow(target && "row" in target && target.row !== current.index ? target.row : null);
    };
    const onUp = (event: globalThis.PointerEvent) => {
      const current = dragRef.current;
      setDrag(null);
      setDragCard(null);
      setDragRow(null);
      if (!current?.dragging) return;
      const target = targetAt(event.clientX, event.clientY);
      if (target && "card" in target) {
        loadOntoCard(dropDeps, target.card, current.track).then(setStatus, (error: unknown) => setStatus(failureText(error)));
      } else if (target && "row" in target && target.row !== current.index) {
        appStore.getState().moveAutoplayIndex(current.index, target.row);
      }
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [dropDeps]);

  // Files dragged from the desktop: the shell reports physical pixels.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    const where = (x: number, y: number): DropTarget => {
      const target = targetAt(x, y);
      if (target && "card" in target) return { kind: "deck", deck: target.card };
      const rows = [...(tableRef.current?.querySelectorAll<HTMLElement>("[data-queue-index]") ?? [])];
      const middles = rows.map((row) => {
        const box = row.getBoundingClientRect();
        return box.top + box.height / 2;
      });
      const at = insertIndexFromMidpoints(middles, y);
      const queueLength = appStore.getState().automixQueue.length;
      return { kind: "row", index: at < rows.length ? Number(rows[at]!.dataset.queueIndex) : queueLength };
    };
    void backendApi
      .subscribeFileDrop((event) => {
        const ratio = window.devicePixelRatio || 1;
        const x = event.position.x / ratio;
        const y = event.position.y / ratio;
        if (event.type === "leave") return setFileDrag(null);
        const target = where(x, y);
        if (event.type !== "drop") {
          setFileDrag({ card: target.kind === "deck" ? target.deck : null, insertAt: target.kind === "row" ? target.index : -1 });
          return;
        }
        setFileDrag(null);
        if (event.paths.length === 0) return;
        setStatus(`Adding ${event.paths.length} dropped item(s)...`);
        void dropFiles(dropDeps, event.paths, target).then(setStatus);
      })
      .then((unsubscribe) => {
        if (live) stop = unsubscribe;
        else unsubscribe();
      });
    return () => {
      live = false;
      stop?.();
    };
  }, [dropDeps]);

  const pathImport = usePathImport({
    onStatus: setStatus,
    onImported: (tracks, folder, report) => {
      if (tracks.length === 0) {
        setStatus(folder ? "No audio files found or folder selection cancelled." : "");
        return;
      }
      appStore.getState().appendTracksToAutoplayQueue(tracks);
      sendQuietly(appStore.getState().refreshLibrary());
      const added = folder ? `Added ${tracks.length} file(s) from folder to Autoplay Playlist.` : `Added ${tracks.length} file(s) to Autoplay Playlist.`;
      setStatus(withImportProblems(added, report));
    },
  });
  const addFiles = (folder: boolean) => {
    if (!backendApi.isNativeShell) {
      setStatus(folder ? "Folder picker runs in the desktop quorvane app." : "Native file picker runs in the desktop quorvane app.");
      return;
    }
    setStatus(folder ? "Scanning selected folder for audio files..." : "Select one or multiple audio files...");
    void pathImport.choose(folder);
  };

  const menuActions = {
    stage,
    setNext: (index: number) => {
      const answer = appStore.getState().setAsNextInAutoplay(index);
      if (answer) setStatus(`Queued "${isolated(answer.title)}" as next song (#${index + 1}).`);
    },
    moveUnderNext: (index: number) => {
      const answer = appStore.getState().moveUnderNextInAutoplay(index);
      if (answer) setStatus(`Moved "${isolated(answer.title)}" right under NEXT (#${answer.targetIndex + 1}).`);
    },
    load: (deck: 0 | 1, track: TrackRecord) => sendQuietly(appStore.getState().loadTrackToDeck(deck, track)),
    togglePlayed: (id: number) => appStore.getState().toggleTrackPlayed(id),
    move: rowActions.move,
    remove: rowActions.remove,
  };
  const closeMenu = useCallback(() => setMenu(null), []);

  const jumpTitle = (n: number, track: TrackRecord | null) => (track ? `Jump to Deck ${n} playing track: ${isolated(track.title)}` : `No track loaded on Deck ${n}`);
  const headerButton =
    "h-6 shrink-0 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-2 text-[10.5px] font-semibold whitespace-nowrap text-(--text-secondary) hover:text-(--text-primary) disabled:opacity-40";

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="autoplay-screen">
      <AutoplayControlBar onStatus={setStatus} onStart={() => askOrStart()} />
      <div className="flex shrink-0 gap-2 p-2">
        <AutoplayDeckCard deck={0} dragTarget={dragCard === 0 || fileDrag?.card === 0} onJump={jumpTo} />
        <CrossfaderCard />
        <AutoplayDeckCard deck={1} dragTarget={dragCard === 1 || fileDrag?.card === 1} onJump={jumpTo} />
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-1.5 border-y border-(--border-subtle) bg-(--bg-chassis) px-2 py-1">
        <span className="font-title text-[12px] text-(--text-primary)" data-testid="queue-title">
          Autoplay Playlist ({queue.length} Songs){activeName ? ` — ${isolated(activeName)}` : ""}
        </span>
        <input
          className="h-6 w-[170px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary)"
          placeholder="Filter songs or filenames..."
          aria-label="Filter songs or filenames"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
        {filter !== "" && (
          <>
            <button type="button" className="text-[11px] text-(--text-muted)" title="Clear search filter" onClick={() => setFilter("")}>
              ×
            </button>
            <span className="text-[10.5px] text-(--text-muted)">
              {shownRows.length} / {queue.length} matches
            </span>
          </>
        )}
        <button type="button" className={headerButton} disabled={!deckA} title={jumpTitle(1, deckA)} onClick={() => jumpTo(0)}>
          D1
        </button>
        <button type="button" className={headerButton} disabled={!deckB} title={jumpTitle(2, deckB)} onClick={() => jumpTo(1)}>
          D2
        </button>
        {missingCount > 0 && (
          <button
            type="button"
            className="h-6 rounded border border-[#EF4444] bg-[#EF4444]/20 px-2 text-[10.5px] font-bold text-[#FCA5A5]"
            title="Specify Base Folder to re-locate missing red tracks"
            onClick={() => {
              const state = appStore.getState();
              setDialog({ kind: "load", payload: buildPlaylistFile(state.activePlaylistName ?? "Current Playlist", state.musicBaseFolder, state.automixQueue) });
            }}
          >
            {missingCount} Missing • Relocate...
          </button>
        )}
        <span className="min-w-[240px] flex-1 basis-[240px] text-[10.5px] break-words text-[#FCD34D]" data-testid="autoplay-status">
          {status}
        </span>
        <button type="button" className={headerButton} title="Recall a saved playlist or open an exported .qvpl playlist file with Base Folder mapping" onClick={() => setDialog({ kind: "load", payload: null })}>
          Load / Recall...
        </button>
        <button type="button" className={headerButton} disabled={queue.length === 0} title="Save As playlist internally or Export portable .qvpl file with Base Folder" onClick={() => setDialog({ kind: "save" })}>
          Save / Export...
        </button>
        <button
          type="button"
          className={headerButton}
          title="Switch song list density"
          onClick={() => {
            const next = dense ? "detailed" : "dense";
            setDisplay(next);
            appStore.getState().keepDisplaySetting(SettingKeys.AUTOPLAY_LIST_DISPLAY, next);
          }}
        >
          {dense ? "Dense (1-Line)" : "Detailed (2-Line)"}
        </button>
        <ColumnChooser
          visibleColumns={columns}
          defaultColumns={AUTOPLAY_DEFAULT_COLUMNS}
          onChange={(next) => {
            setColumns(next);
            appStore.getState().keepDisplaySetting(AUTOPLAY_COLUMNS_KEY, columnsText(next));
          }}
        />
        <button type="button" className={headerButton} title="Select one or multiple audio files (supports Ctrl+A / Shift-click)" onClick={() => addFiles(false)}>
          Add Files...
        </button>
        <button type="button" className={headerButton} title="Add all audio files inside a folder" onClick={() => addFiles(true)}>
          Add Folder...
        </button>
        <button type="button" className={headerButton} title="Browse all Quorvane indexed tracks or add a Prep Studio Playlist" onClick={() => setDrawerOpen(!drawerOpen)}>
          {drawerOpen ? "Hide Library & Playlists" : `Library & Playlists (${drawerList.length})`}
        </button>
        {Object.keys(played).length > 0 && (
          <button type="button" className={headerButton} title="Clear played ★ stars from all songs" onClick={() => appStore.getState().clearPlayedHistory()}>
            Clear Played
          </button>
        )}
        {queue.length > 0 && <ClearListButton songs={queue.length} className={headerButton} />}
      </div>
      {pathImport.field}
      {drawerOpen && (
        <AutoplayLibraryDrawer
          list={drawerList}
          choice={drawerChoice}
          onChoice={setDrawerChoice}
          expanded={drawerExpanded}
          onExpand={setDrawerExpanded}
          onAdded={(n) => setStatus(`Added ${n} track(s) to Autoplay Playlist.`)}
        />
      )}
      <div
        ref={tableRef}
        className="min-h-0 overflow-auto border-2"
        style={{
          ...listFontStyle(fontSize),
          borderColor: fileDrag ? "#00E5FF" : "transparent",
          ...(drawerOpen && drawerExpanded ? { height: EXPANDED_QUEUE_PX, flexShrink: 0 } : { flex: "1 1 0%" }),
        }}
        data-testid="queue-table"
      >
        {queue.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-1 px-6 text-center">
            <div className="font-title text-[14px] text-(--text-secondary)">Your Autoplay Playlist is empty</div>
            <div className="text-[11.5px] text-(--text-muted)">
              Click Add Files... (multi-select supported), click Add Folder..., or drag and drop audio files/folders straight from your file manager into this panel.
            </div>
          </div>
        ) : (
          <div style={{ minWidth: minQueueWidth }}>
            <div className="sticky top-0 z-10 grid gap-x-1 bg-(--bg-chassis) px-1 py-0.5 text-[10px] font-semibold text-(--text-secondary)" style={{ gridTemplateColumns: template }}>
              <span>#</span>
              {columns.map((key) => (
                <span key={key} className={key === "bpm" || key === "duration" ? "text-right" : ""}>
                  {TRACK_COLUMNS.find((column) => column.key === key)?.headerLabel}
                </span>
              ))}
              <span className="text-right">Actions</span>
            </div>
            {shownRows.length === 0 && (
              <div className="px-3 py-4 text-[12px] text-(--text-muted)">
                No playlist items match "{filter}".{" "}
                <button type="button" className="text-[#00E5FF] underline" onClick={() => setFilter("")}>
                  Clear filter
                </button>
              </div>
            )}
            {shownRows.map(({ track, index }) => (
              <div key={`${track.id}-${index}`}>
                {fileDrag?.insertAt === index && <div className="h-0.5 bg-[#00E5FF]" />}
                <AutoplayQueueRow
                  track={track}
                  index={index}
                  count={queue.length}
                  columns={columns}
                  template={template}
                  dense={dense}
                  fontSize={fontSize}
                  played={played[track.id] === true}
                  onDeckA={deckA?.id === track.id}
                  onDeckB={deckB?.id === track.id}
                  isNext={index === nextRow}
                  highlighted={highlighted === index}
                  dropEdge={dragRow === index && drag ? (index > drag.index ? "bottom" : "top") : null}
                  locked={locked}
                  actions={rowActions}
                />
              </div>
            ))}
            {fileDrag !== null && fileDrag.insertAt === queue.length && (
              <div className="border-t-2 border-[#00E5FF] px-3 py-1 text-[11px] text-[#00E5FF]">Drop to append at #{queue.length + 1}</div>
            )}
          </div>
        )}
      </div>
      {drag?.dragging && (
        <div className="pointer-events-none fixed z-50 rounded bg-[#4338CA] px-2 py-0.5 text-[11px] font-semibold text-white shadow-lg" style={{ left: pointer.x + 12, top: pointer.y + 12 }}>
          {drag.track.title}
        </div>
      )}
      {menu !== null && (
        <AutoplayContextMenu menu={menu} count={queue.length} cursor={cursor} played={played[menu.track.id] === true} locked={locked} actions={menuActions} onClose={closeMenu} />
      )}
      {dialog.kind === "save" && <SavePlaylistDialog onClose={() => setDialog({ kind: "none" })} onStatus={setStatus} />}
      {dialog.kind === "onAir" && (
        <StartOnAirDialog
          deck={dialog.deck}
          playing={appStore.getState().loadedTracks[dialog.deck] ?? null}
          onCancel={() => setDialog({ kind: "none" })}
          onMixIn={() => {
            const { index } = dialog;
            setDialog({ kind: "none" });
            appStore.getState().mixIntoAutoplay(index).catch((error: unknown) => setStatus(failureText(error)));
          }}
          onStopAndStart={() => {
            // Staged from its row (the cursor's by default): both decks stop and the row starts.
            const state = appStore.getState();
            const n = state.automixQueue.length;
            const index = dialog.index ?? (state.autoplayCursor < n ? state.autoplayCursor : 0);
            setDialog({ kind: "none" });
            startNow(index);
          }}
        />
      )}
      {dialog.kind === "load" && <LoadPlaylistDialog onClose={() => setDialog({ kind: "none" })} onStatus={setStatus} initialPayload={dialog.payload} />}
    </div>
  );
}

/**
 * Clear List asks first: a whole set's queue is gone in one click otherwise. The question sits in
 * place of the button; Keep, Escape or a click elsewhere leave the list as it is.
 */
function ClearListButton({ songs, className }: { songs: number; className: string }) {
  const [asking, setAsking] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!asking) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setAsking(false);
    };
    const onPointer = (event: globalThis.PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setAsking(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer);
    };
  }, [asking]);
  if (!asking) {
    return (
      <button type="button" className={className} onClick={() => setAsking(true)}>
        Clear List
      </button>
    );
  }
  return (
    <span ref={root} role="group" aria-label="Clear the autoplay list?" className="flex shrink-0 items-center gap-1 rounded border border-[#EF4444] px-1 text-[10.5px] font-semibold text-[#FCA5A5]">
      Remove all {songs} song{songs === 1 ? "" : "s"}?
      <button
        type="button"
        className="h-5 rounded bg-[#EF4444] px-1.5 text-[10px] font-bold text-[#080811]"
        onClick={() => {
          setAsking(false);
          appStore.getState().clearAutomixQueue();
        }}
      >
        Clear
      </button>
      <button type="button" className="h-5 rounded border border-(--border-subtle) px-1.5 text-[10px] font-bold text-(--text-secondary)" onClick={() => setAsking(false)}>
        Keep
      </button>
    </span>
  );
}
