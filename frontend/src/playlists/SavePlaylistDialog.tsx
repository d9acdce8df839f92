// "Save / Export...": stores the autoplay queue as a saved playlist with paths relative to a base
// folder, and optionally exports it as a file. Saving names the queue and leaves its rows and
// cursor alone; a name that is already saved is only replaced after the user says so.
// Page's script thread.
import { useMemo, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import { ChooserButton } from "../components/ChooserButton";
import { ModalFrame } from "../components/ModalFrame";
import { appStore } from "../store/appStore";
import { failureText } from "../store/storeContext";
import { buildPlaylistFile } from "../tracks/playlistHelpers";
import { BaseFolderField, buttonClass, DIALOG_WIDTH_PX, dialogBodyClass, fieldClass, primaryButtonClass, useSavedPlaylists } from "./playlistDialogParts";
import { DEFAULT_SAVE_NAME, initialBaseFolder, playlistReplacedBy, relativePreview } from "./playlistDialogs";
import { isolated } from "../common/bidi";

type SaveKind = "save" | "export";

export function SavePlaylistDialog({ onClose, onStatus }: { onClose: () => void; onStatus: (text: string) => void }) {
  const queue = appStore((s) => s.automixQueue);
  const [name, setName] = useState(() => appStore.getState().activePlaylistName ?? DEFAULT_SAVE_NAME);
  const [baseFolder, setBaseFolder] = useState(() => initialBaseFolder(appStore.getState().musicBaseFolder, queue));
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [confirming, setConfirming] = useState<SaveKind | null>(null);
  // A name this dialog saved itself (an export cancelled, then tried again) is not asked about.
  const [savedHere, setSavedHere] = useState<string | null>(null);
  const preview = useMemo(() => relativePreview(queue, baseFolder), [queue, baseFolder]);

  const [saved, refreshSaved] = useSavedPlaylists();

  const run = async (kind: SaveKind, replaceConfirmed: boolean) => {
    const existing = playlistReplacedBy(name, saved);
    if (!replaceConfirmed && existing !== undefined && existing.name !== savedHere) {
      setConfirming(kind);
      return;
    }
    setConfirming(null);
    setError("");
    setBusy(true);
    const state = appStore.getState();
    const folder = baseFolder.trim();
    if (remember && folder !== "") state.setMusicBaseFolder(folder);
    const payload = buildPlaylistFile(name, folder, state.automixQueue);
    const matched = payload.entries.filter((entry) => entry.relative_path).length;
    try {
      await backendApi.saveInternalPlaylist(payload);
      appStore.getState().setActivePlaylistName(payload.name);
      setSavedHere(payload.name);
      if (kind === "save") {
        onStatus(`Saved playlist "${isolated(payload.name)}" (${payload.entries.length} songs, ${matched} relative paths).`);
        onClose();
        return;
      }
      const path = await backendApi.exportPlaylistDialog(payload);
      if (path) {
        onStatus(`Exported playlist "${isolated(payload.name)}" to ${isolated(path)}`);
        onClose();
        return;
      }
      onStatus(`Saved playlist "${isolated(payload.name)}" internally (file export cancelled).`);
      void refreshSaved();
    } catch (failure) {
      setError(`${kind === "save" ? "Save failed" : "Export failed"}: ${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  const replaced = playlistReplacedBy(name, saved);
  const disabled = busy || queue.length === 0;
  return (
    <ModalFrame title="SAVE / EXPORT AUTOPLAY PLAYLIST" onClose={onClose} width={DIALOG_WIDTH_PX} error={error} testId="save-playlist-dialog">
      <div className={dialogBodyClass}>
        <label className="flex flex-col gap-1">
          <span className="font-semibold text-(--text-primary)">Playlist Name</span>
          <input className={fieldClass} value={name} placeholder="e.g. Saturday Classic Rock Mix" onChange={(event) => setName(event.target.value)} />
        </label>
        <label className="flex flex-col gap-1">
          <span className="font-semibold text-(--text-primary)">Base Folder Config (for relative paths across PCs)</span>
          <BaseFolderField folder={baseFolder} setFolder={setBaseFolder} setError={setError} pickerTitle="Select Base Music Folder" placeholder="e.g. /home/you/Music" />
        </label>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
          Remember this folder as my default Base Folder in Settings
        </label>
        <div className="rounded border border-(--border-subtle) bg-(--bg-input-well) px-3 py-2" data-testid="relative-preview">
          <div className="font-num text-[#00E5FF]">
            {preview.matched}/{preview.total} relative match
          </div>
          {preview.examples.length > 0 && (
            <>
              <div className="mt-1 text-[11px] text-(--text-muted)"> Relative Paths Stored in Playlist</div>
              {preview.examples.map((path, i) => (
                <div key={i} className="font-num truncate text-[11px] text-(--text-secondary)">
                  {path}
                </div>
              ))}
            </>
          )}
        </div>
        {confirming !== null && replaced !== undefined && (
          <div role="alertdialog" aria-label="Replace saved playlist" className="flex items-center gap-2 rounded border border-[#F59E0B]/60 bg-[#F59E0B]/10 px-3 py-2 text-[#FCD34D]">
            <span className="flex-1">A saved playlist named "{replaced.name}" already exists. Replace it?</span>
            <button type="button" className={primaryButtonClass} onClick={() => void run(confirming, true)}>
              Replace
            </button>
            <button type="button" className={buttonClass} onClick={() => setConfirming(null)}>
              Keep It
            </button>
          </div>
        )}
        <div className="flex justify-end gap-2 pt-1">
          <button type="button" className={buttonClass} onClick={onClose}>
            Cancel
          </button>
          <ChooserButton className={buttonClass} disabled={disabled} onClick={() => void run("export", false)} note="Save Playlist keeps it in the program" noteBelow>
            Export Playlist File...
          </ChooserButton>
          <button type="button" className={primaryButtonClass} disabled={disabled} onClick={() => void run("save", false)}>
            Save Playlist
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
