// What the playlist dialogs compute before and after the program's answers: the save preview of
// relative paths, the load dialog's lookup example and status lines, and the overwrite check.
// Pure; page's script thread.
import type { PlaylistSummary, SavedPlaylistPayload, TrackRecord } from "../backend/records";
import { commonParentFolder, DEFAULT_PLAYLIST_NAME, relativePathUnderBase, stripTrailingSeparators } from "../tracks/playlistHelpers";
import { isolated } from "../common/bidi";

export const DEFAULT_SAVE_NAME = "Autoplay Set";

export interface RelativePreview {
  matched: number;
  total: number;
  /** The first three relative paths that will be stored. */
  examples: string[];
}

/** Counts with the very rule the saved entries use, so the preview equals what is stored. */
export function relativePreview(queue: readonly TrackRecord[], baseFolder: string): RelativePreview {
  const paths = queue.flatMap((track) => {
    const relative = relativePathUnderBase(track.file_path, baseFolder) ?? track.playlist_relative_path ?? null;
    return relative === null ? [] : [relative];
  });
  return { matched: paths.length, total: queue.length, examples: paths.slice(0, 3) };
}

/** The save dialog's starting base folder: the user's default, else the queue's common folder. */
export function initialBaseFolder(musicBaseFolder: string, queue: readonly TrackRecord[]): string {
  return musicBaseFolder.trim() || commonParentFolder(queue.map((track) => track.file_path));
}

/** The name a save will store, as buildPlaylistFile writes it. */
export function savedName(typed: string): string {
  return typed.trim() || DEFAULT_PLAYLIST_NAME;
}

/** The saved playlist a save under `typed` would replace, if any. */
export function playlistReplacedBy(typed: string, saved: readonly PlaylistSummary[]): PlaylistSummary | undefined {
  const name = savedName(typed);
  return saved.find((summary) => summary.name === name);
}

/** Where the first relative entry would be looked for under the typed folder; null when none. */
export function lookupExample(baseFolder: string, payload: SavedPlaylistPayload): string | null {
  const folder = stripTrailingSeparators(baseFolder.trim());
  const relative = payload.entries.find((entry) => entry.relative_path)?.relative_path;
  if (folder === "" || !relative) return null;
  return `${folder}/${relative}`;
}

export function loadedStatus(name: string, queue: readonly TrackRecord[]): string {
  const missing = queue.filter((track) => track.missing_on_disk).length;
  const found = queue.length - missing;
  return missing > 0
    ? `Loaded "${isolated(name)}": ${found} found, ${missing} missing (highlighted in red).`
    : `Loaded "${isolated(name)}": all ${found} songs located.`;
}
