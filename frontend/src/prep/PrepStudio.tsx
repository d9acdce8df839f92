// The "prep" layout: crates at the left, the selected crate's tracks in the middle, deck A's
// audition panel with tags and hot cues at the right, and the status line. Holds the state the
// columns share and, in the program, the listener for files dropped from the desktop. Page script
// thread; all state starts afresh each time the layout is shown.
import { useEffect, useRef, useState } from "react";
import type { FileDropEvent, TrackRecord } from "../backend/records";
import { backendApi } from "../backend/pageBackend";
import { libraryImportStatus, withImportProblems } from "../components/importReport";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { AuditionPanel } from "./AuditionPanel";
import { CrateSidebar } from "./CrateSidebar";
import { addedStatus, isPlaylist } from "./prepLogic";
import { PrepTrackList } from "./PrepTrackList";
import { isolated } from "../common/bidi";

/** Where a dragged file is: the playlist entry under it, else whether the middle panel is. */
function dropPlaceAt(panel: HTMLElement | null, event: FileDropEvent): { crateId: number | null; overPanel: boolean } {
  const ratio = window.devicePixelRatio || 1;
  const x = event.position.x / ratio;
  const y = event.position.y / ratio;
  const entry = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-drop-crate-id]");
  const crateId = entry ? Number(entry.dataset.dropCrateId) : null;
  if (crateId !== null && Number.isFinite(crateId)) return { crateId, overPanel: false };
  const box = panel?.getBoundingClientRect();
  const overPanel = !!box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  return { crateId: null, overPanel };
}

export function PrepStudio() {
  const native = appStore((s) => s.isNativeShell);
  const crates = appStore((s) => s.crates);
  const [status, setStatus] = useState("");
  const [checked, setChecked] = useState<Set<number>>(() => new Set());
  const [targetId, setTargetId] = useState<number | null>(null);
  const [selectedTrack, setSelectedTrack] = useState<TrackRecord | null>(() => appStore.getState().loadedTracks[0] ?? null);
  const [dropCrateId, setDropCrateId] = useState<number | null>(null);
  const [dropOverPanel, setDropOverPanel] = useState(false);
  const panel = useRef<HTMLDivElement>(null);

  // The first playlist becomes the target as soon as one exists and none is set; a deleted
  // target counts as none, so the add buttons never point at a playlist that is gone.
  const firstPlaylist = crates.find((crate) => !crate.is_smart_crate)?.id ?? null;
  const targetListed = crates.some((crate) => crate.id === targetId && !crate.is_smart_crate);
  useEffect(() => {
    if (!targetListed && firstPlaylist !== null) setTargetId(firstPlaylist);
  }, [targetListed, firstPlaylist]);

  const addSongs = async (crateId: number, ids: number[]) => {
    if (ids.length === 0) return;
    let count: number;
    try {
      count = await appStore.getState().addTracksToCrate(crateId, ids);
    } catch (error) {
      console.warn("[Quorvane] adding tracks failed", error);
      return;
    }
    setChecked(new Set());
    setStatus(addedStatus(count, appStore.getState().crates.find((crate) => crate.id === crateId)?.name ?? null));
  };

  // The drop listener is registered once per mount; it reads the current selection and actions
  // through this holder, so a drop always goes where the screen shows.
  const current = useRef({ setStatus, panel });
  current.current = { setStatus, panel };
  useEffect(() => {
    if (!native) return;
    let unsubscribe: (() => void) | null = null;
    let unmounted = false;
    const onDrop = async (event: FileDropEvent) => {
      const place = dropPlaceAt(current.current.panel.current, event);
      if (event.type === "enter" || event.type === "over") {
        setDropCrateId(place.crateId);
        setDropOverPanel(place.crateId === null && place.overPanel);
        return;
      }
      setDropCrateId(null);
      setDropOverPanel(false);
      if (event.type !== "drop" || !event.paths || event.paths.length === 0) return;
      const say = current.current.setStatus;
      try {
        const report = await backendApi.importAudioFiles(event.paths);
        const imported = report.tracks;
        if (imported.length === 0) {
          say(withImportProblems(report.unreadable.length === 0 ? "No supported audio files found in drop." : "", report));
          return;
        }
        const store = appStore.getState();
        const selected = store.crates.find((crate) => crate.id === store.selectedCrateId);
        const target = place.crateId ?? (place.overPanel && isPlaylist(selected) ? selected.id : null);
        if (target !== null) {
          await store.addTracksToCrate(target, imported.map((track) => track.id));
          say(withImportProblems(`Added ${imported.length} dropped file(s) to playlist.`, report));
        } else {
          sendQuietly(store.refreshLibrary());
          say(withImportProblems(libraryImportStatus(report, false), report));
        }
      } catch (error) {
        say(`Drop failed: ${failureText(error)}`);
      }
    };
    backendApi
      .subscribeFileDrop((event) => void onDrop(event))
      .then((stop) => {
        if (unmounted) stop();
        else unsubscribe = stop;
      })
      .catch((error: unknown) => console.warn("[Quorvane] file drop listener failed", error));
    return () => {
      unmounted = true;
      unsubscribe?.();
    };
  }, [native]);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1.5 p-1.5" data-testid="prep-studio">
      <div className="flex min-h-0 flex-1 gap-1.5">
        <CrateSidebar setStatus={setStatus} addSongs={addSongs} dropCrateId={dropCrateId} />
        <PrepTrackList
          panel={panel}
          dropOverPanel={dropOverPanel}
          setStatus={setStatus}
          addSongs={addSongs}
          checked={checked}
          setChecked={setChecked}
          targetId={targetId}
          setTargetId={setTargetId}
          selectedTrackId={selectedTrack?.id ?? null}
          selectTrack={setSelectedTrack}
        />
        <AuditionPanel
          selectedTrack={selectedTrack}
          onTagsSaved={(record) => {
            setSelectedTrack(record);
            setStatus(`Saved metadata for "${isolated(record.title)}".`);
          }}
        />
      </div>
      <div className="min-h-5 shrink-0 rounded bg-(--bg-chassis) px-2 py-0.5 text-[11px] leading-4 break-words text-(--text-secondary)" data-testid="prep-status">
        {status}
      </div>
    </div>
  );
}
