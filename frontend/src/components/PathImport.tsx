// Importing audio by the program's file and folder choosers, which only the desktop window can
// show: in a browser page the same buttons open a path field instead, whose path (a file or a
// folder) is imported the same way. What could not be imported (a file that does not decode, a
// path with nothing at it) is said on the status line. Used by the autoplay screen and the prep
// studio. Page script thread.
import { useState, type FormEvent } from "react";
import { backendApi } from "../backend/pageBackend";
import type { ImportReport, TrackRecord } from "../backend/records";
import { inDesktopWindow } from "../shell/windowKind";
import { failureText } from "../store/storeContext";
import { nothingImportedStatus, withImportProblems } from "./importReport";

export const CHOOSER_NEEDS_WINDOW = "The file and folder choosers need the desktop window: type the path of a file or folder.";

export interface PathImportHandlers {
  /**
   * Tracks imported by a chooser (empty when it was cancelled) or by a typed path; the status
   * the caller sets goes through withImportProblems with the report.
   */
  onImported: (tracks: TrackRecord[], folder: boolean, report: ImportReport) => void;
  onStatus: (text: string) => void;
}

/** The chooser of files or of a folder, or the path field where there is none. */
export function usePathImport({ onImported, onStatus }: PathImportHandlers) {
  const [prompt, setPrompt] = useState<{ folder: boolean } | null>(null);

  const choose = async (folder: boolean) => {
    if (!inDesktopWindow()) {
      setPrompt({ folder });
      onStatus(CHOOSER_NEEDS_WINDOW);
      return;
    }
    let report: ImportReport;
    try {
      report = folder ? await backendApi.pickAndImportFolder() : await backendApi.pickAndImportAudioFiles();
    } catch (error) {
      onStatus(`Import error: ${failureText(error)}`);
      return;
    }
    if (report.tracks.length === 0 && report.unreadable.length > 0) {
      onStatus(withImportProblems("", report));
      return;
    }
    onImported(report.tracks, folder, report);
  };

  const field =
    prompt === null ? null : (
      <PathField
        folder={prompt.folder}
        onClose={() => setPrompt(null)}
        onImport={async (path) => {
          onStatus(`Importing ${path}...`);
          let report: ImportReport;
          try {
            report = await backendApi.importAudioFiles([path]);
          } catch (error) {
            onStatus(`Import error: ${failureText(error)}`);
            return;
          }
          if (report.tracks.length === 0) {
            onStatus(nothingImportedStatus(path, report));
            return;
          }
          setPrompt(null);
          onImported(report.tracks, prompt.folder, report);
        }}
      />
    );
  return { choose, field };
}

function PathField({ folder, onImport, onClose }: { folder: boolean; onImport: (path: string) => Promise<void>; onClose: () => void }) {
  const [path, setPath] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (path.trim() !== "") void onImport(path.trim());
  };
  return (
    <form className="flex shrink-0 flex-wrap items-center gap-1.5 border-b border-(--border-subtle) bg-(--bg-chassis) px-2 py-1" onSubmit={submit} data-testid="path-import">
      <label className="text-[11px] font-semibold text-(--text-secondary)" htmlFor="path-import-field">
        {folder ? "Folder path" : "File or folder path"}
      </label>
      <input
        id="path-import-field"
        autoFocus
        className="h-6 min-w-[240px] flex-1 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 font-mono text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
        placeholder={folder ? "/home/you/Music/Set" : "/home/you/Music/track.mp3"}
        value={path}
        onChange={(event) => setPath(event.target.value)}
      />
      <button type="submit" disabled={path.trim() === ""} className="h-6 rounded border border-[#22C55E] px-2 text-[10.5px] font-bold text-[#22C55E] disabled:opacity-40">
        Import
      </button>
      <button type="button" className="h-6 rounded border border-(--border-subtle) px-2 text-[10.5px] font-semibold text-(--text-secondary)" onClick={onClose}>
        Cancel
      </button>
    </form>
  );
}
