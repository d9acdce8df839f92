// Saved playlists on the page's side: the autoplay queue turned into a playlist file with paths
// relative to a music base folder, and the program's resolution of a loaded playlist turned back
// into queue rows, with placeholders for missing files. Pure apart from the placeholder id counter
// and the clock; used on the page's script thread.
import type { PlaylistEntryResolution, SavedPlaylistEntry, SavedPlaylistPayload, TrackRecord } from "../backend/records";
import { fileNameOfPath } from "./columns";

export const DEFAULT_PLAYLIST_NAME = "Autoplay Playlist";

export function stripTrailingSeparators(text: string): string {
  return text.replace(/[\\/]+$/, "");
}

const toSlashes = (path: string) => path.replace(/\\/g, "/");

/**
 * The path of `filePath` below `baseFolder` with "/" separators, in the file's own letter case,
 * or null when it does not lie below it. The folder is matched by prefix without regard to letter
 * case; a path with a "." or ".." part is refused, so the answer never points outside the folder.
 */
export function relativePathUnderBase(filePath: string, baseFolder: string): string | null {
  const base = toSlashes(stripTrailingSeparators(baseFolder.trim()));
  if (base === "" || filePath === "") return null;
  const file = toSlashes(filePath);
  const prefix = `${base}/`;
  if (!file.toLowerCase().startsWith(prefix.toLowerCase())) return null;
  const rest = file.slice(prefix.length);
  if (rest === "") return null;
  if (rest.split("/").some((part) => part === "." || part === "..")) return null;
  return rest;
}

/** The deepest folder shared by all paths (letter case ignored, kept from the first path), or "". */
export function commonParentFolder(paths: readonly string[]): string {
  const withFolders = paths.filter((path) => path !== "" && /[\\/]/.test(path));
  const first = withFolders[0];
  if (first === undefined) return "";
  const separator = first.includes("\\") ? "\\" : "/";
  const folders = withFolders.map((path) => path.split(/[\\/]/).slice(0, -1));
  const firstFolders = folders[0]!;
  let shared = 0;
  while (
    shared < firstFolders.length &&
    folders.every((parts) => parts[shared] !== undefined && parts[shared]!.toLowerCase() === firstFolders[shared]!.toLowerCase())
  ) {
    shared++;
  }
  const run = firstFolders.slice(0, shared);
  if (run.length === 0) return "";
  if (run.length === 1 && run[0]!.endsWith(":")) return `${run[0]}${separator}`;
  return run.join(separator);
}

/** One playlist entry for `track`, its relative path made against `baseFolder`. */
export function playlistEntryOfTrack(track: TrackRecord, baseFolder: string): SavedPlaylistEntry {
  return {
    relative_path: relativePathUnderBase(track.file_path, baseFolder) ?? track.playlist_relative_path ?? null,
    original_path: track.file_path,
    file_name: fileNameOfPath(track.file_path) || track.title,
    title: track.title,
    artist: track.artist,
    album: track.album,
    genre: track.genre,
    duration_sec: track.duration_sec,
    bpm: track.bpm,
    camelot_key: track.camelot_key,
  };
}

export function buildPlaylistFile(name: string, baseFolder: string, tracks: readonly TrackRecord[]): SavedPlaylistPayload {
  const base = stripTrailingSeparators(baseFolder.trim());
  return {
    version: 1,
    name: name.trim() || DEFAULT_PLAYLIST_NAME,
    base_folder: base,
    saved_at: new Date().toISOString(),
    entries: tracks.map((track) => playlistEntryOfTrack(track, base)),
  };
}

// Placeholder ids are negative and unique for the page's life; the first one is -10001.
let lastPlaceholderId = -10000;

function placeholderTrack(resolution: PlaylistEntryResolution): TrackRecord {
  const entry = resolution.entry;
  lastPlaceholderId -= 1;
  const track: TrackRecord = {
    id: lastPlaceholderId,
    file_path: resolution.attempted_path || entry.original_path || entry.file_name,
    file_hash_sha256: "",
    title: entry.title || entry.file_name || "Missing Track",
    artist: entry.artist || "Unknown Artist",
    album: entry.album ?? "",
    genre: entry.genre ?? "",
    comment: "File not found on disk",
    duration_sec: entry.duration_sec ?? 0,
    sample_rate: 44100,
    bitrate_kbps: 0,
    bpm: entry.bpm ?? 0,
    camelot_key: entry.camelot_key || "—",
    musical_key: "",
    key_index: 0,
    energy_level: 0,
    lufs_integrated: -14,
    autogain_db: 0,
    first_beat_frame: 0,
    grid_anchors_json: "[]",
    phrases_json: "[]",
    waveform_cache_path: "",
    stem_cache_path: "",
    lyrics_lrc_path: "",
    has_video: false,
    play_count: 0,
    rating: 0,
    harmonic_match_tier: 0,
    cues: [],
    missing_on_disk: true,
  };
  if (entry.relative_path) track.playlist_relative_path = entry.relative_path;
  return track;
}

/** The queue row for one resolved entry: the found track, or a placeholder marked missing. */
export function missingTrackPlaceholder(resolution: PlaylistEntryResolution): TrackRecord {
  if (!resolution.found || resolution.track === null) return placeholderTrack(resolution);
  const track: TrackRecord = { ...resolution.track, missing_on_disk: false };
  delete track.playlist_relative_path;
  if (resolution.entry.relative_path) track.playlist_relative_path = resolution.entry.relative_path;
  return track;
}
