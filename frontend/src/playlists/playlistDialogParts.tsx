// What the two playlist dialogs share on screen and in state: their field and button looks, the
// list of playlists saved in the program, and the base-folder field with its picker. Page's
// script thread.
import { useCallback, useEffect, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import type { PlaylistSummary } from "../backend/records";
import { ChooserButton } from "../components/ChooserButton";
import { failureText } from "../store/storeContext";

export const fieldClass =
  "h-7 w-full rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[12px] text-(--text-primary) outline-none focus:border-(--border-focus)";
export const buttonClass =
  "h-7 shrink-0 rounded border border-(--border-subtle) bg-(--bg-card-elevated) px-3 text-[11.5px] font-semibold text-(--text-primary) hover:border-(--border-focus) disabled:cursor-not-allowed disabled:opacity-40";
export const primaryButtonClass =
  "h-7 shrink-0 rounded border border-[#4338CA] bg-[#4338CA] px-3 text-[11.5px] font-bold text-white hover:bg-[#4F46E5] disabled:cursor-not-allowed disabled:opacity-40";
/** The playlist dialogs' body inside the shared modal frame. */
export const dialogBodyClass = "flex flex-col gap-3 text-[12px] text-(--text-secondary)";
export const DIALOG_WIDTH_PX = 620;

/** The saved playlists, read when the dialog opens; a failed read shows an empty list. */
export function useSavedPlaylists(): [PlaylistSummary[], () => Promise<void>] {
  const [saved, setSaved] = useState<PlaylistSummary[]>([]);
  const refresh = useCallback(
    () =>
      backendApi.listSavedPlaylists().then(
        (list) => setSaved(list),
        () => setSaved([]),
      ),
    [],
  );
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return [saved, refresh];
}

/** The typed base folder and a Browse button that opens the picker there; a picked folder replaces it, a failure shows in the dialog. */
export function BaseFolderField({ folder, setFolder, setError, pickerTitle, placeholder }: {
  folder: string;
  setFolder: (folder: string) => void;
  setError: (text: string) => void;
  pickerTitle: string;
  placeholder?: string;
}) {
  const browse = async () => {
    try {
      const picked = await backendApi.pickFolderDialog(folder.trim() || null, pickerTitle);
      if (picked) setFolder(picked);
    } catch (failure) {
      setError(failureText(failure));
    }
  };
  return (
    <div className="flex gap-2">
      <input className={fieldClass} value={folder} placeholder={placeholder} onChange={(event) => setFolder(event.target.value)} />
      <ChooserButton className={buttonClass} onClick={() => void browse()} note="type the path">
        Browse...
      </ChooserButton>
    </div>
  );
}
