// "Load / Recall...": rebuilds the autoplay queue from a crate, a saved playlist or a playlist file,
// finding each song under a base folder of this computer; songs not found come back as red
// placeholder rows. Page's script thread.
import { useState } from "react";
import { backendApi } from "../backend/pageBackend";
import { ChooserButton } from "../components/ChooserButton";
import type { CrateRecord, PlaylistSummary, SavedPlaylistPayload, TrackRecord } from "../backend/records";
import { ModalFrame } from "../components/ModalFrame";
import { appStore } from "../store/appStore";
import { failureText } from "../store/storeContext";
import { missingTrackPlaceholder } from "../tracks/playlistHelpers";
import { BaseFolderField, buttonClass, DIALOG_WIDTH_PX, dialogBodyClass, primaryButtonClass, useSavedPlaylists } from "./playlistDialogParts";
import { loadedStatus, lookupExample } from "./playlistDialogs";
import { CRATE_DEFAULT_COLOUR, shownColour } from "../common/colour";
import { isolated } from "../common/bidi";

export interface LoadPlaylistDialogProps {
  onClose: () => void;
  onStatus: (text: string) => void;
  initialPayload?: SavedPlaylistPayload | null;
}

interface Selection {
  payload: SavedPlaylistPayload;
  /** The saved playlist's id; null for a payload from a file or from the current queue. */
  savedId: string | null;
}

async function crateTracks(crate: CrateRecord): Promise<TrackRecord[]> {
  if (!backendApi.isNativeShell) return appStore.getState().tracks;
  return backendApi.searchTracks({ crate_id: crate.id, limit: 2000 });
}

export function LoadPlaylistDialog({ onClose, onStatus, initialPayload = null }: LoadPlaylistDialogProps) {
  const crates = appStore((s) => s.crates);
  const [selection, setSelection] = useState<Selection | null>(initialPayload ? { payload: initialPayload, savedId: null } : null);
  const [baseFolder, setBaseFolder] = useState(() => appStore.getState().musicBaseFolder.trim() || initialPayload?.base_folder || "");
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const [saved, refreshSaved] = useSavedPlaylists();

  const select = (next: Selection) => {
    setSelection(next);
    setError("");
    setBaseFolder((current) => (current === "" ? next.payload.base_folder : current));
  };

  const takeCrate = async (crate: CrateRecord, append: boolean) => {
    setError("");
    setBusy(true);
    try {
      const tracks = await crateTracks(crate);
      if (tracks.length === 0) {
        setError(`Prep Studio playlist "${isolated(crate.name)}" has no songs yet.`);
        return;
      }
      const state = appStore.getState();
      if (append) {
        state.appendTracksToAutoplayQueue(tracks);
        onStatus(`Added ${tracks.length} songs from Prep Studio playlist "${isolated(crate.name)}".`);
      } else {
        state.replaceAutomixQueue(tracks, crate.name);
        onStatus(`Loaded Prep Studio playlist "${isolated(crate.name)}" (${tracks.length} songs).`);
      }
      onClose();
    } catch (failure) {
      setError(`Failed loading playlist: ${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const openFile = async () => {
    try {
      const payload = await backendApi.openPlaylistDialog();
      if (payload) select({ payload, savedId: null });
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const recall = async (summary: PlaylistSummary) => {
    try {
      select({ payload: await backendApi.loadInternalPlaylist(summary.id), savedId: summary.id });
    } catch (failure) {
      setError(`Cannot read saved playlist: ${failureText(failure)}`);
    }
  };

  const remove = async (summary: PlaylistSummary) => {
    try {
      await backendApi.deleteInternalPlaylist(summary.id);
      // Ids with ids: a playlist whose name differs from its id is still cleared.
      if (selection?.savedId === summary.id) setSelection(null);
      await refreshSaved();
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const load = async () => {
    if (selection === null) return;
    setError("");
    setBusy(true);
    const folder = baseFolder.trim();
    try {
      if (remember && folder !== "") appStore.getState().setMusicBaseFolder(folder);
      const resolutions = await backendApi.resolvePlaylistEntries(selection.payload.entries, folder);
      const queue = resolutions.map(missingTrackPlaceholder);
      appStore.getState().replaceAutomixQueue(queue, selection.payload.name);
      onStatus(loadedStatus(selection.payload.name, queue));
      onClose();
    } catch (failure) {
      setError(`Failed to resolve playlist files: ${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const payload = selection?.payload ?? null;
  const example = payload ? lookupExample(baseFolder, payload) : null;
  return (
    <ModalFrame title="LOAD / RECALL AUTOPLAY PLAYLIST" onClose={onClose} width={DIALOG_WIDTH_PX} error={error} testId="load-playlist-dialog">
      <div className={dialogBodyClass}>
        {crates.length > 0 && (
          <section className="flex flex-col gap-1">
            <h3 className="font-semibold text-(--text-primary)">Prep Studio Playlists &amp; Crates ({crates.length})</h3>
            <div className="flex max-h-[150px] flex-col gap-1 overflow-y-auto">
              {crates.map((crate) => (
                <div key={crate.id} className="flex items-center gap-2 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 py-1" data-testid={`crate-${crate.id}`}>
                  <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: shownColour(crate.color_hex, CRATE_DEFAULT_COLOUR) }} />
                  <span className="min-w-0 flex-1 truncate text-(--text-primary)">{crate.name}</span>
                  <span className="text-[11px] text-(--text-muted)">{crate.is_smart_crate ? "Smart" : `${crate.track_count} songs`}</span>
                  <button type="button" className={buttonClass} disabled={busy} onClick={() => void takeCrate(crate, true)}>
                    + Append
                  </button>
                  <button type="button" className={buttonClass} disabled={busy} onClick={() => void takeCrate(crate, false)}>
                    Load Playlist
                  </button>
                </div>
              ))}
            </div>
          </section>
        )}
        <section className="flex flex-col gap-1">
          <div className="flex items-center justify-between">
            <h3 className="font-semibold text-(--text-primary)">Saved Playlists ({saved.length})</h3>
            <ChooserButton className={buttonClass} onClick={() => void openFile()} note="recall a saved playlist below">
              Open Playlist File (.qvpl)...
            </ChooserButton>
          </div>
          {saved.length === 0 ? (
            <p className="text-[11.5px] text-(--text-muted)">
              No playlists saved inside Quorvane yet. Use Save / Export... or open an exported .qvpl playlist file above.
            </p>
          ) : (
            <div className="flex max-h-[150px] flex-col gap-1 overflow-y-auto">
              {saved.map((summary) => (
                <div
                  key={summary.id}
                  className={`flex items-center gap-2 rounded border px-2 py-1 ${payload?.name === summary.name ? "border-[#4338CA] bg-[#4338CA]/25" : "border-(--border-subtle) bg-(--bg-input-well)"}`}
                >
                  <button type="button" className="min-w-0 flex-1 truncate text-left" onClick={() => void recall(summary)}>
                    <span className="text-(--text-primary)">{summary.name}</span>{" "}
                    <span className="text-[11px] text-(--text-muted)">
                      {summary.track_count} songs{summary.base_folder ? ` • Base: ${summary.base_folder}` : ""}
                    </span>
                  </button>
                  <button
                    type="button"
                    title="Delete saved playlist"
                    aria-label={`Delete saved playlist ${summary.name}`}
                    className="h-6 w-6 shrink-0 rounded text-(--text-muted) hover:text-[#EF4444]"
                    onClick={() => void remove(summary)}
                  >
                    ×
                  </button>
                </div>
              ))}
            </div>
          )}
        </section>
        {payload !== null && (
          <section className="flex flex-col gap-2 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-3 py-2" data-testid="selected-playlist">
            <div className="font-semibold text-(--text-primary)">
              {payload.name} ({payload.entries.length} songs)
            </div>
            {payload.base_folder && <div className="text-[11px] text-(--text-muted)">Original Base: {payload.base_folder}</div>}
            <label className="flex flex-col gap-1">
              <span className="text-(--text-primary)">Base Folder on This Computer</span>
              <BaseFolderField folder={baseFolder} setFolder={setBaseFolder} setError={setError} pickerTitle="Select Base Music Folder on This Computer" />
            </label>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
              Save as my default Base Folder in Settings
            </label>
            {example !== null && (
              <div className="font-num truncate text-[11px]">
                Lookup example: <span className="text-[#00E5FF]">{example}</span>
              </div>
            )}
            <p className="text-[11px] text-[#FCA5A5]">Any songs whose files are not found under this folder or their original path will load into the list highlighted in red.</p>
          </section>
        )}
        <div className="flex justify-end gap-2 pt-1">
          <button type="button" className={buttonClass} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className={primaryButtonClass} disabled={payload === null || busy} onClick={() => void load()} data-testid="load-selected-playlist">
            {busy ? "Checking Files..." : "Load Playlist"}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
