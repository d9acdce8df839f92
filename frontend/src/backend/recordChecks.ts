// Whole checks of what the page reads back from storage (its local storage, or a text the program
// kept for it): every field present with its type, numbers finite, lists within a length and of
// checked items. Anything on the page's origin, or an older page, may have written a value: one
// that fails its check counts as absent, and nothing half-read reaches a screen. Pure; page's
// script thread.
import type { CueRecord, SavedPlaylistEntry, SavedPlaylistPayload, SessionCheckpoint, TrackRecord } from "./records";

/** A check of one value. */
export type Check = (value: unknown) => boolean;

/** The longest list the page reads back, as the program takes in one command. */
const MAX_KEPT_LIST = 100_000;

export const isText: Check = (value) => typeof value === "string";
export const isNumber: Check = (value) => typeof value === "number" && Number.isFinite(value);
export const isFlag: Check = (value) => typeof value === "boolean";
export const nullable =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);
export const optional =
  (check: Check): Check =>
  (value) =>
    value === undefined || check(value);
export const listOf =
  (check: Check, most = MAX_KEPT_LIST): Check =>
  (value) =>
    Array.isArray(value) && value.length <= most && value.every(check);
const oneOf =
  (...allowed: readonly unknown[]): Check =>
  (value) =>
    allowed.includes(value);

/** Track ids: whole numbers, as many as a kept list may hold (autoplay's played marks). */
export const isTrackIdList: Check = listOf((value) => isNumber(value) && Number.isSafeInteger(value));

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A record whose every listed field passes its check (fields not listed are not read). */
export function shaped<T>(shape: { [K in keyof Required<T>]: Check }): (value: unknown) => value is T {
  const fields = Object.entries(shape) as [string, Check][];
  return (value): value is T => isObject(value) && fields.every(([key, check]) => check(value[key]));
}

const isCueRecord = shaped<CueRecord>({
  id: isNumber,
  track_id: isNumber,
  slot_index: isNumber,
  cue_type: oneOf("hotcue", "loop", "memory", "intro", "outro"),
  start_frame: isNumber,
  end_frame: isNumber,
  label: isText,
  color_hex: isText,
});

export const isTrackRecord = shaped<TrackRecord>({
  id: isNumber,
  file_path: isText,
  file_hash_sha256: isText,
  title: isText,
  artist: isText,
  album: isText,
  genre: isText,
  comment: isText,
  duration_sec: isNumber,
  sample_rate: isNumber,
  bitrate_kbps: isNumber,
  bpm: isNumber,
  camelot_key: isText,
  musical_key: isText,
  key_index: isNumber,
  energy_level: isNumber,
  lufs_integrated: isNumber,
  autogain_db: isNumber,
  first_beat_frame: isNumber,
  grid_anchors_json: isText,
  phrases_json: isText,
  waveform_cache_path: isText,
  stem_cache_path: isText,
  lyrics_lrc_path: isText,
  has_video: isFlag,
  play_count: isNumber,
  rating: isNumber,
  harmonic_match_tier: isNumber,
  cues: listOf((cue) => isCueRecord(cue), 1000),
  missing_on_disk: optional(isFlag),
  playlist_relative_path: optional(isText),
});

const isSavedPlaylistEntry = shaped<SavedPlaylistEntry>({
  relative_path: nullable(isText),
  original_path: isText,
  file_name: isText,
  title: isText,
  artist: isText,
  album: isText,
  genre: isText,
  duration_sec: isNumber,
  bpm: isNumber,
  camelot_key: isText,
});

export const isSavedPlaylistPayload = shaped<SavedPlaylistPayload>({
  version: isNumber,
  name: isText,
  base_folder: isText,
  saved_at: isText,
  entries: listOf((entry) => isSavedPlaylistEntry(entry)),
});

export const isSessionCheckpoint = shaped<SessionCheckpoint>({
  updated_at_unix: isNumber,
  was_clean_exit: isFlag,
  payload_json: isText,
  saved_this_run: optional(isFlag),
});
